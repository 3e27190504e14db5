// Glitch. Every value at 0 leaves the picture untouched.
//   offset     shifts a random choice of horizontal bands sideways (loudness)
//   amp        amplitude of a sine warp along the rows
//   freq       the clock (ms): drives the wave and re-rolls the bands
//   sinOffset  phase of the sine warp
//   vertOffset rolls the picture vertically (a fraction of its height)
//   coloring   splits red and blue apart sideways and tints the bands
//   invert     blends toward the inverted picture (1 = fully inverted)
//   pmul       block size of a pixelation, in texture coordinates
//   fill       washes the displaced bands toward their brightness
#version 110
uniform sampler2D tex;
uniform float fill;
uniform float pmul;
uniform float offset;
uniform float amp;
uniform float freq;
uniform float sinOffset;
uniform float vertOffset;
uniform float coloring;
uniform float invert;
varying vec2 vUV;

float hash(float n)
{
    return fract(sin(n) * 43758.5453);
}

void main()
{
    vec2 uv = vUV;
    uv.y = fract(uv.y + vertOffset);
    if (pmul > 0.0)
        uv = (floor(uv / pmul) + 0.5) * pmul;

    // Bands of varying height, chosen afresh about twelve times a second.
    float tick = floor(freq / 83.0);
    float band = floor(uv.y * (12.0 + 20.0 * hash(tick)));
    float roll = hash(band * 7.13 + tick * 1.37);
    float hit = step(0.72, roll);
    uv.x += offset * hit * (roll - 0.86) * 0.9;

    uv.x += amp * 0.03 * sin(uv.y * 48.0 + freq * 0.004 + sinOffset);

    float split = coloring * 0.025;
    vec4 c = texture2D(tex, uv);
    c.r = texture2D(tex, uv + vec2(split, 0.0)).r;
    c.b = texture2D(tex, uv - vec2(split, 0.0)).b;
    c.rgb += coloring * hit * vec3(0.15, -0.05, 0.2);

    float luma = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    c.rgb = mix(c.rgb, vec3(luma), fill * hit);

    c.rgb = mix(c.rgb, 1.0 - c.rgb, invert);
    gl_FragColor = vec4(clamp(c.rgb, 0.0, 1.0), c.a);
}
