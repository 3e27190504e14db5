// Mixing, loudness analysis and output formats of musicgen.
//
// Signal flow: every track renders its notes into a stereo stem; the stem
// is ducked by the kick where the score asks for it, placed with the
// track's gain and pan, measured for its loudness file, and summed into the
// mix and into the delay and reverb sends. The delay feeds the reverb and
// the mix; the mix is brought to a fixed loudness, limited to -1 dBFS,
// faded and rounded to 16 bits.
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vorbis/vorbisenc.h>

#include "dsp.h"
#include "instruments.h"

namespace mg {

namespace {

constexpr int kOggSerial = 0x64726d77; // fixed so the output bytes repeat

// Master gain at a time in ms, from 0 to 1. windowRms and the master both use it, so the loudness
// files fade along with the sound.
double fadeGain(const Score &s, double ms)
{
    double g = 1.0;
    if (s.fadeInMs > 0.0 && ms < s.fadeInMs) {
        double p = std::max(0.0, ms / s.fadeInMs);
        // Squaring gives a curved fade: halfway through, p is 0.5 and the gain 0.25, about -12 dB.
        g *= p * p;
    }
    // With both times at their default of 0 there is no fade-out. The test also keeps the division
    // below from having a zero divisor.
    if (s.fadeEndMs > s.fadeStartMs) {
        if (ms >= s.fadeEndMs)
            return 0.0;
        if (ms > s.fadeStartMs) {
            double p = (s.fadeEndMs - ms) / (s.fadeEndMs - s.fadeStartMs);
            g *= p * p;
        }
    }
    return g;
}

// Returns the lowest track number that plays this instrument. Tracks count from 1, so 0 is free to
// mean "none" and callers can test the result as a condition.
int findTrack(const Score &s, Instr k)
{
    for (int t = 1; t <= kNumTracks; ++t)
        if (s.tracks[t].defined && s.tracks[t].instr == k)
            return t;
    return 0;
}

// Side-chain gain: dips by `depth` (scaled by the kick's velocity) at every
// kick and recovers over about half a beat.
void duck(const Score &s, const std::vector<Note> &notes, int kickTrack, float depth, Stem &st)
{
    // The hits keep the order of the notes, which must be sorted by row because the scan below
    // only moves forward.
    std::vector<std::pair<int64_t, float>> hits;
    for (const Note &n : notes)
        if (n.track == kickTrack)
            hits.push_back({mgRowSample(s, n.row, kRate), n.vel / 127.0f});
    if (hits.empty())
        return;
    size_t h = 0;
    for (size_t i = 0; i < st.l.size(); ++i) {
        // Moves h to the latest kick at or before sample i. When two kicks share a sample, the
        // later one in the list counts.
        while (h + 1 < hits.size() && hits[h + 1].first <= int64_t(i))
            ++h;
        // True only before the first kick, where the stem keeps its full level.
        if (hits[h].first > int64_t(i))
            continue;
        float t = float(int64_t(i) - hits[h].first) / kRate;
        // The dip deepens over 5 ms rather than at once, then decays with a time constant of 160
        // ms. With depth 0.5 and velocity 127 the gain is 0.5 at 5 ms and about 0.82 at 165 ms. A
        // new kick restarts the curve, so dips do not add up.
        float shape = t < 0.005f ? t / 0.005f : std::exp(-(t - 0.005f) / 0.16f);
        float g = 1.0f - depth * hits[h].second * shape;
        st.l[i] *= g;
        st.r[i] *= g;
    }
}

// Raw loudness per 10 ms window of a stem, faded like the master.
std::vector<float> windowRms(const Score &s, const Stem &st)
{
    // At 44100 Hz a 10 ms window is 441 samples.
    const size_t per = size_t(kRate * kRmsWindowMs / 1000);
    // The score fixes the number of windows, whatever the audio length. By default 18700 windows
    // cover 187 s and the audio lasts 186 s, so the last 100 stay zero.
    std::vector<float> out(size_t(s.rmsWindows), 0.0f);
    for (size_t w = 0; w < out.size(); ++w) {
        size_t a = w * per;
        if (a >= st.l.size())
            break;
        size_t b = std::min(a + per, st.l.size());
        double sum = 0.0;
        for (size_t i = a; i < b; ++i)
            sum += 0.5 * (double(st.l[i]) * st.l[i] + double(st.r[i]) * st.r[i]);
        double ms = (double(w) + 0.5) * kRmsWindowMs;
        // Dividing by the full window size makes a partial last window count its missing samples
        // as silence. The stem itself is not faded, so the fade is applied here, taken at the
        // middle of the window.
        out[w] = float(std::sqrt(sum / double(per)) * fadeGain(s, ms));
    }
    return out;
}

// Scales each track to its own loudest window, so a track's gain cancels out and the files say
// nothing about the balance between tracks. The loudest window reads 2.0 * 16384 = 32768, and one
// half as loud reads 16384.
std::vector<uint16_t> quantiseRms(const std::vector<float> &raw)
{
    float peak = 0.0f;
    for (float v : raw)
        peak = std::max(peak, v);
    std::vector<uint16_t> out(raw.size(), 0);
    // A silent or undefined track stays all zeros and never reaches the division by its peak.
    if (peak <= 0.0f)
        return out;
    const double scale = kRmsPeakReading * kRmsUnit / peak;
    for (size_t i = 0; i < raw.size(); ++i)
        out[i] = uint16_t(std::min(65535.0, std::floor(raw[i] * scale + 0.5)));
    return out;
}

// Low byte first, whatever the byte order of the machine; bits above the lowest 16 are dropped.
void putLe16(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void putLe32(std::vector<uint8_t> &b, uint32_t v)
{
    putLe16(b, v & 0xffffu);
    putLe16(b, v >> 16);
}

} // namespace

std::vector<SyncRecord> mgSyncRecords(const Score &s, const std::vector<Note> &notes)
{
    std::vector<SyncRecord> recs;
    for (const Note &n : notes) {
        // Notes that start at or after the end of the audio get no record.
        if (mgRowMs(s, n.row) >= s.lengthMs)
            continue;
        SyncRecord r;
        // Times follow from the row alone, not from the tempo: row 64, the start of the second
        // song pattern, is tick 15360.
        r.eventTime = int32_t(n.row) * kTicksPerRow;
        r.eventType = 1;
        r.eventTrack = uint8_t(n.track - 1);
        r.param1 = uint8_t(std::clamp(n.pitch, 0, 127));
        // The lower limit is 1, so no note-on record carries velocity 0.
        r.param2 = uint8_t(std::clamp(n.vel, 1, 127));
        recs.push_back(r);
    }
    return recs;
}

void mgRender(const Score &s, Rendered &out)
{
    const size_t total = size_t(std::llround(s.lengthMs * kRate / 1000.0));
    // One list serves the voices, the ducking and the sync records, which keeps them in step.
    const std::vector<Note> notes = mgScoreNotes(s);
    const int kickTrack = findTrack(s, Instr::Kick);

    std::vector<float> mixL(total, 0.0f), mixR(total, 0.0f), revSend(total, 0.0f), dlySend(total, 0.0f);
    out.rms.assign(kNumTracks, std::vector<uint16_t>());
    Stem stem;
    // Undefined tracks go through the loop too, with a silent stem, so out.rms always gets
    // kNumTracks entries and the caller can write a file for each.
    for (int tr = 1; tr <= kNumTracks; ++tr) {
        const TrackDef &t = s.tracks[tr];
        stem.l.assign(total, 0.0f);
        stem.r.assign(total, 0.0f);
        if (t.defined) {
            for (const Note &n : notes) {
                if (n.track != tr)
                    continue;
                mgRenderVoice(t.instr, n, mgRowSample(s, n.row, kRate), mgRowMs(s, n.len) / 1000.0, stem);
            }
            // Ducking comes before the sends, so the echoes and the reverb are fed the ducked
            // sound. The kick track itself is left out, or each kick would dip its own sound.
            if (t.duck > 0.0f && kickTrack && kickTrack != tr)
                duck(s, notes, kickTrack, t.duck, stem);
            // Panning only turns down the far side: pan 0 leaves both channels at the track's
            // gain, and pan 0.5 halves the left while the right keeps its level.
            const float gl = t.gain * std::min(1.0f, 1.0f - t.pan);
            const float gr = t.gain * std::min(1.0f, 1.0f + t.pan);
            for (size_t i = 0; i < total; ++i) {
                stem.l[i] *= gl;
                stem.r[i] *= gr;
            }
        }
        // Measured before the effects and the master gain, so the loudness files follow the dry
        // track without echo or reverb tails.
        out.rms[size_t(tr - 1)] = quantiseRms(windowRms(s, stem));
        for (size_t i = 0; i < total; ++i) {
            mixL[i] += stem.l[i];
            mixR[i] += stem.r[i];
            float mono = 0.5f * (stem.l[i] + stem.r[i]);
            revSend[i] += t.reverb * mono;
            dlySend[i] += t.delay * mono;
        }
    }
    // The large buffers are released as soon as they are done with; each holds one float per
    // sample of the whole piece.
    stem = Stem();

    // Dotted-eighth ping-pong delay (three rows), partly into the reverb.
    PingPong delay(size_t(mgRowSample(s, 3, kRate)));
    delay.feedback = 0.42f;
    // The delay must run over the whole piece before the reverb starts, because its echoes are
    // added to the reverb's input here.
    for (size_t i = 0; i < total; ++i) {
        float l = 0.0f, r = 0.0f;
        delay.run(dlySend[i], l, r);
        mixL[i] += 0.6f * l;
        mixR[i] += 0.6f * r;
        revSend[i] += 0.25f * (l + r);
    }
    dlySend = std::vector<float>();
    Reverb reverb(0.88f, 0.45f);
    for (size_t i = 0; i < total; ++i) {
        float l = 0.0f, r = 0.0f;
        reverb.run(revSend[i], l, r);
        mixL[i] += 2.2f * l;
        mixR[i] += 2.2f * r;
    }
    revSend = std::vector<float>();

    // Remove DC and sub-sonic rumble (a 20 Hz one-pole high-pass).
    OnePole dcL, dcR;
    // Runs after the effects so that their output is filtered too, and before the loudness is
    // measured and limited. Each channel needs its own filter state.
    for (size_t i = 0; i < total; ++i) {
        mixL[i] -= dcL.lowpass(mixL[i], 20.0f);
        mixR[i] -= dcR.lowpass(mixR[i], 20.0f);
    }
    // The master at gain G: limited (true peaks) and faded.
    auto master = [&](float g, std::vector<float> &l, std::vector<float> &r) {
        // Works on copies, so mixL and mixR stay as they are and each pass starts again from the
        // unlimited mix instead of limiting a limited one.
        l.resize(total);
        r.resize(total);
        for (size_t i = 0; i < total; ++i) {
            l[i] = mixL[i] * g;
            r[i] = mixR[i] * g;
        }
        Limiter lim(kCeiling, int(0.005 * kRate), 0.05f, true);
        lim.process(l, r);
        // The fade follows the limiter, so it does not change how hard the limiter works; as its
        // gain is at most 1, it cannot raise a peak.
        for (size_t i = 0; i < total; ++i) {
            const float f = float(fadeGain(s, double(i) * 1000.0 / kRate));
            l[i] *= f;
            r[i] *= f;
        }
    };
    // The gain that brings the master to the target loudness: first from the
    // mix as it is, then corrected twice for what the limiter takes away (it
    // takes less the second time), so the score and the voices may change
    // without the loudness changing.
    std::vector<float> outL, outR;
    float g = 1.0f;
    const double raw = mgLoudnessLufs(mixL, mixR, kRate);
    // A reading of -200 or less counts as silence and leaves the gain at 1. Otherwise the gap in
    // dB becomes a factor: a mix at -20 LUFS needs 6 dB, which is about 2.0.
    if (raw > -200.0)
        g = float(std::pow(10.0, (kTargetLufs - raw) / 20.0));
    master(g, outL, outR);
    for (int pass = 0; pass < 2; ++pass) {
        const double have = mgLoudnessLufs(outL, outR, kRate);
        if (have <= -200.0 || std::fabs(have - kTargetLufs) < 0.05)
            break;
        // The correction multiplies the gain found so far: a master at -14.6 LUFS raises it by 0.6
        // dB, a factor of about 1.07. Without the early exit above, the second correction is final
        // and is not measured again.
        g *= float(std::pow(10.0, (kTargetLufs - have) / 20.0));
        master(g, outL, outR);
    }
    mixL = std::vector<float>();
    mixR = std::vector<float>();

    out.pcm.assign(total * 2, 0);
    for (size_t i = 0; i < total; ++i) {
        // Clamping first keeps the rounded value inside 16 bits. Full scale becomes 32767, and a
        // sample at the 0.75 ceiling becomes 24575.
        out.pcm[2 * i] = int16_t(std::lround(std::clamp(outL[i], -1.0f, 1.0f) * 32767.0f));
        out.pcm[2 * i + 1] = int16_t(std::lround(std::clamp(outR[i], -1.0f, 1.0f) * 32767.0f));
    }
    out.sync = mgSyncRecords(s, notes);
}

// Fields are written one by one rather than copied as a struct, so neither padding nor byte order
// of the machine reaches the file. Row 1 on track 1 with pitch 36 and velocity 100 gives F0 00 00
// 00 01 00 24 64.
std::vector<uint8_t> mgEncodeSync(const std::vector<SyncRecord> &recs)
{
    std::vector<uint8_t> b;
    b.reserve(recs.size() * 8);
    for (const SyncRecord &r : recs) {
        putLe32(b, uint32_t(r.eventTime));
        b.push_back(r.eventType);
        b.push_back(r.eventTrack);
        b.push_back(r.param1);
        b.push_back(r.param2);
    }
    return b;
}

// The file has no header, just the values: 18700 windows make 37400 bytes.
std::vector<uint8_t> mgEncodeRms(const std::vector<uint16_t> &values)
{
    std::vector<uint8_t> b;
    b.reserve(values.size() * 2);
    for (uint16_t v : values)
        putLe16(b, v);
    return b;
}

std::vector<uint8_t> mgEncodeWav(const std::vector<int16_t> &pcm, int rate, int channels)
{
    std::vector<uint8_t> b;
    const uint32_t data = uint32_t(pcm.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make the 36.
    putLe32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe32(b, 16);
    // Format 1 is plain integer PCM.
    putLe16(b, 1);
    putLe16(b, uint32_t(channels));
    putLe32(b, uint32_t(rate));
    // Bytes per second: 44100 Hz in stereo gives 176400. The next field is the size of one frame,
    // 4 bytes in stereo.
    putLe32(b, uint32_t(rate * channels * 2));
    putLe16(b, uint32_t(channels * 2));
    putLe16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    putLe32(b, data);
    for (int16_t v : pcm)
        putLe16(b, uint16_t(v));
    return b;
}

bool mgEncodeOgg(const std::vector<int16_t> &pcm, int rate, float quality, std::vector<uint8_t> &out, std::string &err)
{
    out.clear();
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, rate, quality) != 0) {
        // The info struct has to be cleared even when the setup fails.
        vorbis_info_clear(&vi);
        err = "the Vorbis encoder refused 2 channels at " + std::to_string(rate) + " Hz";
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "driftmarrow");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, kOggSerial);
    ogg_page og;
    ogg_packet op;

    // The page points into memory owned by the Ogg stream, which later calls on it may reuse, so
    // header and body are copied out at once.
    auto putPage = [&]() {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };

    ogg_packet hdr, hdrComm, hdrCode;
    // A Vorbis stream must start with these three packets in this order: identification, comments,
    // codebooks.
    vorbis_analysis_headerout(&vd, &vc, &hdr, &hdrComm, &hdrCode);
    ogg_stream_packetin(&os, &hdr);
    ogg_stream_packetin(&os, &hdrComm);
    ogg_stream_packetin(&os, &hdrCode);
    // Flushing, rather than waiting for full pages, ends the headers on a page of their own, so
    // that audio starts on a fresh page as the Vorbis mapping requires.
    while (ogg_stream_flush(&os, &og) != 0)
        putPage();

    const size_t frames = pcm.size() / 2;
    const size_t chunk = 4096;
    size_t pos = 0;
    bool eos = false;
    while (!eos) {
        size_t n = std::min(chunk, frames - pos);
        if (n == 0) {
            // Writing zero samples tells the encoder that the input has ended; it then gives out
            // its remaining blocks and marks the last packet as end of stream. Empty input comes
            // straight here on the first round.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float **buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i) {
                buf[0][i] = pcm[2 * (pos + i)] / 32768.0f;
                buf[1][i] = pcm[2 * (pos + i) + 1] / 32768.0f;
            }
            vorbis_analysis_wrote(&vd, int(n));
            pos += n;
        }
        // One chunk may complete no block, one or several, so the encoder is drained before the
        // next chunk goes in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // The packet argument is null because packets are fetched through the bitrate calls
            // below instead.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                // pageout hands over a page only when enough data has gathered, or at the end of
                // the stream; until then packets wait in the stream.
                while (!eos && ogg_stream_pageout(&os, &og) != 0) {
                    putPage();
                    if (ogg_page_eos(&og))
                        eos = true;
                }
            }
        }
        if (n == 0 && !eos) {
            // All data written and flushed; the last page carries eos.
            while (ogg_stream_flush(&os, &og) != 0)
                putPage();
            eos = true;
        }
    }
    // Cleared in the reverse order of use: the block before the encoder state it belongs to, and
    // the info last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

double mgLevelDbfs(const std::vector<int16_t> &pcm, double fromMs, double toMs)
{
    const size_t frames = pcm.size() / 2;
    // Times become frame numbers, rounded down, with negative times taken as 0. The end is capped
    // at the mix, so a range outside it comes out empty and gives -200.
    size_t a = size_t(std::max(0.0, fromMs) * kRate / 1000.0);
    size_t b = std::min(frames, size_t(std::max(0.0, toMs) * kRate / 1000.0));
    if (b <= a)
        return -200.0;
    double sum = 0.0;
    // Left and right samples are pooled into one sum, hence the factor 2 in the limits and the
    // divisor. A constant level of 16384 reads about -6.0 dBFS.
    for (size_t i = 2 * a; i < 2 * b; ++i)
        sum += double(pcm[i]) * pcm[i];
    double rms = std::sqrt(sum / double(2 * (b - a))) / 32768.0;
    return rms > 0.0 ? 20.0 * std::log10(rms) : -200.0;
}

namespace {

// Takes the interleaved mix apart, since the loudness and peak functions work on separate float
// channels.
void splitMix(const std::vector<int16_t> &pcm, std::vector<float> &l, std::vector<float> &r)
{
    const size_t frames = pcm.size() / 2;
    l.resize(frames);
    r.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        l[i] = pcm[2 * i] / 32768.0f;
        r[i] = pcm[2 * i + 1] / 32768.0f;
    }
}

} // namespace

double mgMixLufs(const std::vector<int16_t> &pcm)
{
    std::vector<float> l, r;
    splitMix(pcm, l, r);
    return mgLoudnessLufs(l, r, kRate);
}

double mgMixTruePeakDb(const std::vector<int16_t> &pcm)
{
    std::vector<float> l, r;
    splitMix(pcm, l, r);
    float peak = 0.0f;
    // The louder channel decides; the peaks of the two are not added.
    for (const std::vector<float> *c : {&l, &r})
        for (float v : mgTruePeaks(*c))
            peak = std::max(peak, v);
    // The logarithm of 0 is avoided: a silent mix reads -200, as in mgLevelDbfs.
    return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -200.0;
}

} // namespace mg
