// Radial blur: the quad comes without texture coordinates; they follow from
// the corner positions.
#version 110
varying vec2 vUV;
void main()
{
    vUV = gl_Vertex.xy * 0.5 + 0.5;
    gl_Position = ftransform();
}
