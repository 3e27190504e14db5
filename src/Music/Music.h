// Music: the show's soundtrack, decoded once into memory and played from any
// position.
//
// Three layers:
//  - Vorbis: a small C wrapper over libvorbisfile that reads through the
//    framework's file layer (so a stream may come from a pack archive) and
//    decodes to 16-bit signed little-endian interleaved PCM;
//  - the sound service: plays a complete RIFF/WAVE image from memory
//    asynchronously (sndPlaySound), over SDL2 audio;
//  - win_music: MUSIC_LOAD, MUSIC_PLAY, MUSIC_STOP, which the show calls.
#ifndef QV_MUSIC_H
#define QV_MUSIC_H

#include "Base.h"

#include <stdint.h>

typedef struct OggVorbis_File OggVorbis_File;

// ---------------------------------------------------------------------------
// Vorbis wrapper. Every function but Vorbis_Read clears the last error first.
// ---------------------------------------------------------------------------

// One open stream (tracked allocation, owned by the wrapper).
typedef struct Vorbis_t {
    SYS_File_t *f;      // the open file the decoder reads from (null for a memory stream)
    OggVorbis_File *vf; // the decoder's stream state
    int32_t size;       // whole stream as 16-bit PCM: samples per channel x channels x 2
    int32_t channels;   // channel count of the stream
    int32_t rate;       // sample rate in Hz
} Vorbis_t;

// Opens a stream by file name. Null with ERRNOTENOUGHMEMORY, or with
// ERRFILENOTFOUND when the file cannot be opened or the decoder does not
// accept it (or its decoded size does not fit 32 bits).
Vorbis_t *Vorbis_Open(const char *name);
// Called by a memory stream after each read once the stream is open, with
// the offset up to which the decoder has read; returns the offset below which
// the owner has released the data (0 for none). The decoder never goes back
// there: a seek below that offset fails, so a seek back into released data
// fails at once instead of finding a stream that is no longer there.
typedef size_t (*Vorbis_Consumed_f)(void *user, size_t offset);
// Opens a stream held in memory: SIZE bytes at DATA, which stay the
// caller's and must stay valid until Vorbis_Close. NAME is for the log.
// CONSUMED (may be null) lets the caller give back what has been read while
// the stream is decoded front to back; it is not called during the open,
// which reads the stream's end and every link's headers. Null with
// ERRNOTENOUGHMEMORY, or ERRFILENOTFOUND when the decoder does not accept
// the data.
Vorbis_t *Vorbis_OpenMemory(const char *name, const void *data, size_t size, Vorbis_Consumed_f consumed, void *user);
// Decodes the whole stream into a new tracked block of Vorbis_Size bytes,
// owned by the caller. The decoder never writes past the block; a damaged
// stream stops the decoding and leaves the rest of the block silent. Null
// with ERRNOTENOUGHMEMORY (or ERRWRONGPARAMETER for a null stream).
void *Vorbis_ReadAll(Vorbis_t *v);
// Decodes the whole stream into the caller's buffer of Vorbis_Size bytes,
// the same way as Vorbis_ReadAll (what a damaged stream does not yield is
// zeroed). Returns the bytes decoded, or -1 with ERRWRONGPARAMETER.
int32_t Vorbis_ReadInto(Vorbis_t *v, void *buffer);
// Decodes on into the caller's buffer of Vorbis_Size bytes, from byte *DONE
// (what earlier calls decoded) until at least UPTO bytes are done or the
// stream ends, the same way as Vorbis_ReadInto; *DONE is moved on. Returns 1
// while there is more to decode; 0 at the end, the whole buffer then being
// written (*DONE: the bytes decoded, the rest zeroed); -1 with
// ERRWRONGPARAMETER for a null stream, buffer or DONE, or a *DONE outside
// the buffer.
int Vorbis_ReadOn(Vorbis_t *v, void *buffer, int32_t *done, int32_t upto);
// Samples per channel x channels x 2; -1 with ERRWRONGPARAMETER for null.
int32_t Vorbis_Size(Vorbis_t *v);
// One decoder call of at most bytes bytes into buffer: bytes decoded, 0 at
// the end, negative on a decoder error. Leaves the last error alone.
int Vorbis_Read(Vorbis_t *v, void *buffer, int bytes);
// Current position in bytes of PCM (sample position x channels x 2).
int64_t Vorbis_Pos(Vorbis_t *v);
// Current position in seconds.
double Vorbis_TimePos(Vorbis_t *v);
// Seeks to the byte position of PCM; the decoder's result (0 on success, a
// negative code for a position outside the stream or one it cannot reach).
// Exact to the sample: the stream is read from a page near the position
// (found by halving its byte offsets) or from the current position when the
// position lies a little ahead, and decoded up to it.
int Vorbis_SetPos(Vorbis_t *v, int64_t pos);
// Seeks to a time in milliseconds, the same way; the decoder's result.
int Vorbis_SetTimePos(Vorbis_t *v, int ms);
// Closes the stream (and its file) and frees the record.
void Vorbis_Close(Vorbis_t *v);

// ---------------------------------------------------------------------------
// Sound service: plays a RIFF/WAVE image from memory, like sndPlaySound.
// ---------------------------------------------------------------------------

#define SND_SYNC   0x0000
#define SND_ASYNC  0x0001
#define SND_MEMORY 0x0004

// With SND_ASYNC | SND_MEMORY: a non-null sound is the address of a complete
// RIFF/WAVE image (PCM, 8 or 16 bits, 1 or 2 channels); it replaces what is
// playing and plays to its end by itself. The image is read while it plays,
// so it must stay unchanged until it has ended or is replaced or stopped.
// A null sound stops playback. Returns 1 when the image plays (or the stop
// is done), 0 otherwise: other flags, an image that is not PCM WAVE, sound
// disabled, or no audio device (the show then runs silent).
int sndPlaySound(const void *sound, unsigned int flags);
// Lets a sound start before all of its image is written: the bytes of the
// playing image at or past the address END are played as silence, and the
// position passes over them as over any others, so what follows stays in
// time. The owner moves END on as it writes (every byte below END written
// before the call). Null lifts the limit. It applies to whatever image plays.
void sndSetLimit(const void *end);
// The caller's sound decision: with 0 the service never touches the audio
// device and every play does nothing. Call before the first play.
void sndEnable(int on);
// 1 when an audio device is open.
int sndIsOpen(void);
// 1 once a play found no audio device (nothing plays until sndDone); the
// caller says so once, in its own words.
int sndIsSilent(void);
// Stops playback and closes the device (SDL's audio subsystem is shut down);
// a later play opens it again.
void sndDone(void);

// ---------------------------------------------------------------------------
// win_music: the show's music unit.
// ---------------------------------------------------------------------------

// Opens and decodes the whole file into one block (the song with room for a
// WAVE header in front), then closes the stream: the compressed data is not
// kept. A stream that cannot be decoded leaves the show silent (one log line).
// MUSIC_LOADSTART followed by MUSIC_LOADWAIT.
void MUSIC_LOAD(const char *NAME);
// As MUSIC_LOAD, but returns once the song's block is there and its opening
// (half a second) is decoded; a thread of the unit decodes the rest, far
// faster than it plays, so MUSIC_PLAY(0) may follow at once. The sound
// service is kept from playing what is not decoded yet (it would sound as
// silence). A MUSIC_PLAY at a position not decoded yet, MUSIC_LOADWAIT, a
// new load and MUSIC_FREE wait for the thread (the last two stop it).
void MUSIC_LOADSTART(const char *NAME);
// Waits until the song loading now is decoded whole (at once when none is).
void MUSIC_LOADWAIT(void);
// Bytes of the song decoded so far: the whole song's PCM bytes once the
// decoding has ended (0 without a song).
int32_t MUSIC_DECODED(void);
// Stops playback and any decoding and releases the song.
void MUSIC_FREE(void);
// Stops what plays and starts playback at POSITION milliseconds. A position
// at or past the end of the song starts nothing.
void MUSIC_PLAY(uint32_t POSITION);
// Stops playback.
void MUSIC_STOP(void);

// The 44-byte RIFF/WAVE header of 16-bit PCM of CHANNELS channels at RATE Hz
// followed by DATABYTES bytes of samples, little-endian. The one place the
// header is made: the play images (44100 Hz stereo) and the sound files of
// the show's other modes take theirs from here.
void MUSIC_WAVEHEADER(uint8_t OUT[44], int32_t CHANNELS, int32_t RATE, uint32_t DATABYTES);
// The song as decoded: its bytes of 16-bit PCM, its channel count and its
// sample rate (all 0 without a song).
void MUSIC_SONGFORMAT(int32_t *BYTES, int32_t *CHANNELS, int32_t *RATE);
// Copies BYTES bytes of the song's PCM from byte FROM on into OUT, the song
// as decoded (the header a play image lays over it does not show through);
// what lies past the song's end is silence (zeros). Waits for a decoding under
// way to get that far. Call it from the thread that starts and stops the
// playback.
void MUSIC_SAMPLES(void *OUT, uint64_t FROM, size_t BYTES);

#endif
