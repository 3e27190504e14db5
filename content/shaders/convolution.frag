// 3x3 convolution. The kernel is given row by row, top row first; the taps
// lie radius pixels apart and the weighted sum is divided by kernel_sum.
#version 110
uniform sampler2D texture;
uniform float width;
uniform float height;
uniform float kernel[9];
uniform float kernel_sum;
uniform float radius;
varying vec2 vUV;
void main()
{
    vec2 tap = radius / vec2(width, height);
    vec3 sum = vec3(0.0);
    sum += kernel[0] * texture2D(texture, vUV + vec2(-tap.x,  tap.y)).rgb;
    sum += kernel[1] * texture2D(texture, vUV + vec2(    0.0,  tap.y)).rgb;
    sum += kernel[2] * texture2D(texture, vUV + vec2( tap.x,  tap.y)).rgb;
    sum += kernel[3] * texture2D(texture, vUV + vec2(-tap.x,     0.0)).rgb;
    sum += kernel[4] * texture2D(texture, vUV).rgb;
    sum += kernel[5] * texture2D(texture, vUV + vec2( tap.x,     0.0)).rgb;
    sum += kernel[6] * texture2D(texture, vUV + vec2(-tap.x, -tap.y)).rgb;
    sum += kernel[7] * texture2D(texture, vUV + vec2(    0.0, -tap.y)).rgb;
    sum += kernel[8] * texture2D(texture, vUV + vec2( tap.x, -tap.y)).rgb;
    gl_FragColor = vec4(clamp(sum / kernel_sum, 0.0, 1.0), 1.0);
}
