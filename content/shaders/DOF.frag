// Depth of field: the depth (unit 2) is made linear between znear and zfar
// and scaled to 0..1; the farther a pixel lies from the focus plane (focus,
// same scale), the more of the blurred picture (unit 1) replaces the sharp
// one (unit 0). range sets how quickly the blur sets in.
#version 110
uniform sampler2D textureSharp;
uniform sampler2D textureBlur;
uniform sampler2D textureDepth;
uniform float znear;
uniform float zfar;
uniform float range;
uniform float focus;
varying vec2 vUV;

float linearDepth(float d)
{
    float z = d * 2.0 - 1.0;
    float eye = 2.0 * znear * zfar / (zfar + znear - z * (zfar - znear));
    return (eye - znear) / (zfar - znear);
}

void main()
{
    vec4 sharp = texture2D(textureSharp, vUV);
    vec4 blurred = texture2D(textureBlur, vUV);
    float depth = linearDepth(texture2D(textureDepth, vUV).r);
    float amount = clamp(abs(depth - focus) * range, 0.0, 1.0);
    gl_FragColor = mix(sharp, blurred, amount);
}
