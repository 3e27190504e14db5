// Textured point sprites: the image (unit 0) over the sprite, tinted by the
// particle's colour.
#version 120
uniform sampler2D tex;
varying vec4 vColor;
void main()
{
    gl_FragColor = texture2D(tex, gl_PointCoord) * vColor;
}
