// Bright pass: only colours that power and exposure lift above 1 survive,
// rescaled to 0..1. Four taps half a (down-sampled) texel apart soften the
// result so that the blur that follows has no single-pixel sparkles.
#version 110
uniform sampler2D tex;
uniform float uPower;
uniform float uExposure;
uniform float uDownSample;
uniform vec2 uResolution;
varying vec2 vUV;

vec3 bright(vec2 uv)
{
    vec3 c = texture2D(tex, uv).rgb;
    vec3 lifted = pow(c, vec3(uPower)) * uExposure - 1.0;
    return max(lifted, 0.0) / max(uExposure - 1.0, 1.0);
}

void main()
{
    vec2 h = 0.5 * uDownSample / uResolution;
    vec3 sum = bright(vUV + vec2(-h.x, -h.y)) + bright(vUV + vec2(h.x, -h.y))
             + bright(vUV + vec2(-h.x, h.y)) + bright(vUV + vec2(h.x, h.y));
    gl_FragColor = vec4(clamp(sum * 0.25, 0.0, 1.0), 1.0);
}
