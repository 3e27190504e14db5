// Ogg Vorbis streams through the wrapper: open, decode the whole stream,
// seek by bytes and by time, read in pieces, close.
#include "Music.h"
#include "fuzz_common.h"

QV_FUZZ_TARGET(fuzzVorbis)
{
  std::string path = qvfuzz::writeScratch("input.ogg", data, size);
  if (path.empty())
    return 0;
  Vorbis_t *v = Vorbis_Open(path.c_str());
  if (!v)
    return 0;
  int32_t total = Vorbis_Size(v);
  void *pcm = Vorbis_ReadAll(v);
  SYS_MemFree(pcm);
  char buffer[4096];
  for (int64_t pos : {(int64_t)0, (int64_t)total / 2, (int64_t)total, (int64_t)total + 4096, (int64_t)-4}) {
    if (Vorbis_SetPos(v, pos) == 0) {
      Vorbis_Pos(v);
      Vorbis_TimePos(v);
      Vorbis_Read(v, buffer, (int)sizeof buffer);
    }
  }
  for (int ms : {0, 1, 500, -1, 1 << 30})
    if (Vorbis_SetTimePos(v, ms) == 0)
      Vorbis_Read(v, buffer, 1);
  Vorbis_Close(v);
  return 0;
}
