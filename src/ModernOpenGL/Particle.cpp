// Particles: a cloud of point sprites, textured from an image or shaded as
// small lit spheres, drawn from one interleaved array. Sizes, distance
// attenuation and sprite coordinates are left to GL and the point shaders.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool ParticlesObject::CREATE(uint32_t NUMBER, const std::string &FILENAME)
{
    LIST.assign(NUMBER, ParticlePointObject{});
    COUNT = NUMBER - 1;
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, ALIASEDPOINTSIZERANGE);
    if (FILENAME.empty()) {
        TEXTUREMODE = false;
        return POINTPRG.CREATE("pointSphere.vert", "", "pointSphere.frag");
    }
    TEXTUREMODE = true;
    if (!POINTPRG.CREATE("pointTexture.vert", "", "pointTexture.frag"))
        return false;
    return TEXTURE.LOAD(FILENAME, NEAREST);
}

void ParticlesObject::GENERATE(int16_t SLICES, int16_t STACKS)
{
    // COUNT is one less than the list length, so the last entry stays as it
    // is; an empty list (COUNT wrapped round) gets nothing.
    const size_t limit = LIST.empty() ? 0 : std::min<size_t>(COUNT, LIST.size());
    size_t k = 0;
    for (int i = 0; i < SLICES; ++i) {
        const double theta = i * M_PI / SLICES;
        for (int j = 0; j < STACKS; ++j) {
            const double phi = j * 2.0 * M_PI / STACKS;
            if (k < limit) {
                ParticlePointObject &p = LIST[k];
                p.X = static_cast<float>(std::cos(phi) * std::sin(theta));
                p.Y = static_cast<float>(std::cos(theta));
                p.Z = static_cast<float>(std::sin(phi) * std::sin(theta));
                p.SIZE = static_cast<float>(std::rand() % 100) / 1000.0f;
                p.R = static_cast<float>(std::rand() % 100) / 200.0f;
                p.G = static_cast<float>(std::rand() % 100) / 200.0f;
                p.B = static_cast<float>(std::rand() % 100) / 200.0f;
                p.A = 1.0f;
            }
            ++k;
        }
    }
}

void ParticlesObject::RENDER(int32_t NUMBER)
{
    if (TEXTUREMODE)
        TEXTURE.BIND(GL_TEXTURE0_ARB);

    glEnable(GL_POINT_SPRITE_ARB);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE_ARB);
    glPointParameterfARB(GL_POINT_SIZE_MIN_ARB, ALIASEDPOINTSIZERANGE[0]);
    glPointParameterfARB(GL_POINT_SIZE_MAX_ARB, ALIASEDPOINTSIZERANGE[1]);
    const GLfloat attenuation[3] = {0.0001f, 0.005f, 0.001f};
    glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, attenuation);
    glTexEnvi(GL_POINT_SPRITE_ARB, GL_COORD_REPLACE_ARB, GL_TRUE);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (!LIST.empty()) {
        glVertexPointer(4, GL_FLOAT, sizeof(ParticlePointObject), &LIST[0].X);
        glColorPointer(4, GL_FLOAT, sizeof(ParticlePointObject), &LIST[0].R);
    }

    POINTPRG.BIND();
    if (!TEXTUREMODE)
        POINTPRG.SETUNIFORM3F("uLightDir", 0, 0, 1);

    // Never more than the list holds.
    size_t n = NUMBER < 0 ? LIST.size() : std::min<size_t>(static_cast<size_t>(NUMBER), LIST.size());
    if (n > 0)
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(n));

    POINTPRG.UNBIND();
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_POINT_SPRITE_ARB);
    if (TEXTUREMODE)
        TEXTURE.UNBIND();
}

void ParticlesObject::DESTROY()
{
    POINTPRG.DESTROY();
    // The image belongs to the texture manager, which shares it by name: give
    // the reference back instead of deleting the GL texture under it.
    if (TEXTURE.ID != 0)
        TXMAN_UNLOAD(static_cast<int32_t>(TEXTURE.ID));
    TEXTURE.ID = 0;
    std::vector<ParticlePointObject>().swap(LIST); // clear() would keep the storage
    COUNT = 0;
}
