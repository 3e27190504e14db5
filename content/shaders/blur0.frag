// Vertical blur: nine Gaussian taps (sigma of two taps) spread over SIZE, in
// texture coordinates, above and below the pixel.
#version 110
uniform sampler2D tex;
uniform float SIZE;
varying vec2 vUV;
void main()
{
    float s = SIZE * 0.25;
    vec4 sum = texture2D(tex, vUV) * 0.2270270;
    sum += (texture2D(tex, vUV + vec2(0.0, 1.0 * s)) + texture2D(tex, vUV - vec2(0.0, 1.0 * s))) * 0.1945946;
    sum += (texture2D(tex, vUV + vec2(0.0, 2.0 * s)) + texture2D(tex, vUV - vec2(0.0, 2.0 * s))) * 0.1216216;
    sum += (texture2D(tex, vUV + vec2(0.0, 3.0 * s)) + texture2D(tex, vUV - vec2(0.0, 3.0 * s))) * 0.0540541;
    sum += (texture2D(tex, vUV + vec2(0.0, 4.0 * s)) + texture2D(tex, vUV - vec2(0.0, 4.0 * s))) * 0.0162162;
    gl_FragColor = sum;
}
