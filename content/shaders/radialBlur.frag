// Radial blur toward the light centre "offset" (texture coordinates): 32
// taps along the ray from the pixel to the centre. strength is the part of
// the ray covered, resolution how densely the taps sit on it (5 spreads them
// over the whole covered part), shapeSize how fast far taps fade.
#version 110
uniform sampler2D unit0;
uniform float strength;
uniform float shapeSize;
uniform float resolution;
uniform vec2 offset;
varying vec2 vUV;
void main()
{
    vec2 delta = (vUV - offset) * strength / (resolution * 6.4);
    float decay = 1.0 - 0.1 * shapeSize;
    vec2 uv = vUV;
    float w = 1.0;
    float total = 0.0;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 32; ++i) {
        sum += texture2D(unit0, uv).rgb * w;
        total += w;
        w *= decay;
        uv -= delta;
    }
    gl_FragColor = vec4(sum / total, 1.0);
}
