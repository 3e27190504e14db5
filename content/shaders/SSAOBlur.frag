// SSAO blur and composite: the occlusion (unit 2) is averaged over a 5x5
// neighbourhood, each tap weighted down by how far its linear depth (unit 0)
// lies from the pixel's (blurDepth sets how sharply), so occlusion does not
// bleed across edges; the colour picture (unit 1) is darkened by the result.
#version 110
uniform sampler2D depthTexture;
uniform sampler2D colorTexture;
uniform sampler2D ssaoTexture;
uniform float znear;
uniform float zfar;
uniform vec2 size;
uniform float blurDepth;
varying vec2 vUV;

float linearDepth(vec2 uv)
{
    float z = texture2D(depthTexture, uv).r * 2.0 - 1.0;
    float eye = 2.0 * znear * zfar / (zfar + znear - z * (zfar - znear));
    return (eye - znear) / (zfar - znear);
}

void main()
{
    vec2 texel = 1.0 / size;
    float center = linearDepth(vUV);
    float sum = 0.0;
    float total = 0.0;
    for (int y = -2; y <= 2; ++y) {
        for (int x = -2; x <= 2; ++x) {
            vec2 uv = vUV + vec2(float(x), float(y)) * texel;
            float w = 1.0 / (1.0 + abs(linearDepth(uv) - center) * blurDepth);
            sum += texture2D(ssaoTexture, uv).r * w;
            total += w;
        }
    }
    vec4 color = texture2D(colorTexture, vUV);
    gl_FragColor = vec4(color.rgb * (sum / total), color.a);
}
