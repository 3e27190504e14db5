// Screen-space ambient occlusion. Eight taps around the pixel, within
// kernelSize (texture coordinates) and turned by a noise vector (unit 1,
// tiled over the screen of the given size), compare their linear depth with
// the pixel's: nearer taps occlude, more so the larger the difference, up to
// a cut-off (deltaSize scales the difference; very large differences are
// ignored so that foreground edges do not darken the background). scale sets
// the strength. The result is grey: 1 unoccluded, darker where occluded.
#version 110
uniform sampler2D depthTexture;
uniform sampler2D noiseTexture;
uniform float znear;
uniform float zfar;
uniform vec2 size;
uniform float kernelSize;
uniform float scale;
uniform float deltaSize;
varying vec2 vUV;

float linearDepth(vec2 uv)
{
    float z = texture2D(depthTexture, uv).r * 2.0 - 1.0;
    float eye = 2.0 * znear * zfar / (zfar + znear - z * (zfar - znear));
    return (eye - znear) / (zfar - znear);
}

void main()
{
    vec2 noise = normalize(texture2D(noiseTexture, vUV * size / 4.0).xy * 2.0 - 1.0 + vec2(1e-4));
    float center = linearDepth(vUV);
    float occlusion = 0.0;
    for (int i = 0; i < 8; ++i) {
        float a = float(i) * 0.785398;
        float r = (float(i) + 1.0) / 8.0;
        vec2 dir = vec2(cos(a), sin(a));
        dir = reflect(dir, noise) * r * kernelSize;
        float delta = (center - linearDepth(vUV + dir)) * deltaSize;
        if (delta > 0.0 && delta < 100.0)
            occlusion += delta / (1.0 + delta);
    }
    float ao = clamp(1.0 - occlusion / 8.0 * scale * 0.1, 0.0, 1.0);
    gl_FragColor = vec4(vec3(ao), 1.0);
}
