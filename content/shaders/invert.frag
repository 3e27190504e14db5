// Invert: every colour channel becomes its complement; alpha stays.
#version 110
uniform sampler2D tex;
varying vec2 vUV;
void main()
{
    vec4 c = texture2D(tex, vUV);
    gl_FragColor = vec4(1.0 - c.rgb, c.a);
}
