// Horizontal blur: nine Gaussian taps (sigma of two taps) spread over SIZE, in
// texture coordinates, left and right of the pixel.
#version 110
uniform sampler2D tex;
uniform float SIZE;
varying vec2 vUV;
void main()
{
    float s = SIZE * 0.25;
    vec4 sum = texture2D(tex, vUV) * 0.2270270;
    sum += (texture2D(tex, vUV + vec2(1.0 * s, 0.0)) + texture2D(tex, vUV - vec2(1.0 * s, 0.0))) * 0.1945946;
    sum += (texture2D(tex, vUV + vec2(2.0 * s, 0.0)) + texture2D(tex, vUV - vec2(2.0 * s, 0.0))) * 0.1216216;
    sum += (texture2D(tex, vUV + vec2(3.0 * s, 0.0)) + texture2D(tex, vUV - vec2(3.0 * s, 0.0))) * 0.0540541;
    sum += (texture2D(tex, vUV + vec2(4.0 * s, 0.0)) + texture2D(tex, vUV - vec2(4.0 * s, 0.0))) * 0.0162162;
    gl_FragColor = sum;
}
