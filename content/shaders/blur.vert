// Blur passes: the textured full-screen quad.
#version 110
varying vec2 vUV;
void main()
{
    vUV = gl_MultiTexCoord0.xy;
    gl_Position = ftransform();
}
