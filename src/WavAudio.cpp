/*
 * Turns WAV bytes held in memory into plain 16-bit PCM and plays them through RtAudio. The RIFF
 * reader gives the duration and playback paths their format and data offsets, while the conversion
 * path has libsndfile decode the sound and then writes a fresh header and samples. Playback copies
 * the samples into a shared block, gives it the next id and hands it to a detached thread, which
 * opens the stream and sleeps while the callback drains the block. Other encodings must be
 * converted before they can be played.
 */
#include "WavAudio.h"

#include "DetachedThread.h"

#include "Vexalo.h"

#include <rtaudio/RtAudio.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

std::atomic<uint64_t> gRtAudioPlaybackId{0};

namespace {

// Little-endian, so the bytes 44 AC 00 00 (hex) give 44100. There is no bounds check here or in
// U16 and Tag: the caller must know that the bytes from `at` on are present.
uint32_t U32(const std::vector<unsigned char>& b, uint32_t at)
{
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t U16(const std::vector<unsigned char>& b, uint32_t at)
{
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

bool Tag(const std::vector<unsigned char>& b, uint32_t at, const char* tag)
{
  return std::memcmp(b.data() + at, tag, 4) == 0;
}

// libsndfile reads the WAV from memory through these.
struct MemoryFile {
  const std::vector<unsigned char>* bytes;
  // Byte offset of the next read, kept within 0 and the buffer's size by MemSeek and MemRead.
  sf_count_t position;
};

sf_count_t MemLength(void* user)
{
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size());
}

sf_count_t MemSeek(sf_count_t offset, int whence, void* user)
{
  MemoryFile* m = static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(m->bytes->size());
  // Any other whence counts from the end, and the result is clamped: in 100 bytes, -20 from the
  // end gives 80, while +5 gives 100.
  sf_count_t next = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->position + offset : size + offset;
  m->position = std::max<sf_count_t>(0, std::min(next, size));
  return m->position;
}

sf_count_t MemRead(void* out, sf_count_t count, void* user)
{
  MemoryFile* m = static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(m->bytes->size());
  // A read past the end is shortened to what is left, and gives 0 at the end.
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->position));
  std::memcpy(out, m->bytes->data() + m->position, static_cast<size_t>(n));
  m->position += n;
  return n;
}

sf_count_t MemWrite(const void*, sf_count_t, void*)
{
  return 0;
}

sf_count_t MemTell(void* user)
{
  return static_cast<MemoryFile*>(user)->position;
}

void Append16(std::vector<unsigned char>& out, uint16_t v)
{
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void Append32(std::vector<unsigned char>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Holds its own reference to the data for as long as the stream may call back, because the
// callback gets a bare pointer. The stream object is a local, so it is destroyed before that
// reference is dropped.
void PlaybackThread(std::shared_ptr<RtAudioPlaybackData> data, uint32_t sampleRate, uint32_t channels,
                    const PlaybackFailed& failed)
{
  const auto fail = [&failed](const std::string& why) {
    if (failed)
      failed(why);
  };
  std::unique_ptr<RtAudio> audio;
  try {
    // PulseAudio comes first; ALSA is tried when that constructor throws.
    audio.reset(new RtAudio(RtAudio::LINUX_PULSE));
  } catch (...) {
    try {
      audio.reset(new RtAudio(RtAudio::LINUX_ALSA));
    } catch (...) {
      fail("no sound system could be opened");
      return;
    }
  }
  try {
    if (audio->getDeviceCount() == 0) {
      fail("no audio output device");
      return;
    }
    RtAudio::StreamParameters out;
    out.deviceId = audio->getDefaultOutputDevice();
    out.nChannels = channels;
    out.firstChannel = 0;
    unsigned int frames = 512;
    try {
      audio->openStream(&out, nullptr, RTAUDIO_SINT16, sampleRate, &frames, &RtAudioOutputCallback, data.get());
      audio->startStream();
    } catch (const std::exception& error) {
      fail(error.what());
    } catch (...) {
      fail("the output stream did not open");
    }
    // After an exception the reason has already been passed on, so what remains is to close a
    // stream that opened but did not start.
    if (!audio->isStreamRunning()) {
      if (audio->isStreamOpen())
        audio->closeStream();
      return;
    }
    // Playing time plus 300 ms for the output to drain: 88200 samples in 2 channels at 44100 Hz
    // are 44100 frames, so 1300 ms. A playback silenced early still sleeps this long.
    const long ms = static_cast<long>((data->pcm.size() / channels) * 1000.0 / sampleRate) + 300;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The callback may have ended the stream by returning 1, so its state is asked before
    // stopping.
    if (audio->isStreamRunning())
      audio->stopStream();
    if (audio->isStreamOpen())
      audio->closeStream();
  } catch (...) {
  }
}

}  // namespace

// Walks the chunks from offset 12, after the RIFF header. Unknown chunks are skipped, and a later
// "fmt " or "data" chunk replaces an earlier one. On failure `ok` stays false, though chunk
// offsets may already be filled in.
WavInfo ParseWav(const std::vector<unsigned char>& wav)
{
  WavInfo info;
  if (wav.size() <= 43 || !Tag(wav, 0, "RIFF") || !Tag(wav, 8, "WAVE"))
    return info;
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(wav.size(), 0xFFFFFFFFu));
  bool haveFmt = false, haveData = false;
  uint32_t p = 12;
  for (;;) {
    const uint32_t s = U32(wav, p + 4);
    const uint32_t d = p + 8;
    if (Tag(wav, p, "fmt ")) {
      info.fmtOffset = d;
      info.fmtSize = s;
      haveFmt = true;
    } else if (Tag(wav, p, "data")) {
      info.dataOffset = d;
      // A declared size larger than the buffer is cut to the bytes after the chunk header, so a
      // truncated file keeps the sound it has.
      info.dataSize = std::min(s, size - d);
      haveData = true;
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte chunk at 12
    // has its data at 20 and the next chunk at 26. The walk ends when the offset does not advance
    // or fewer than 8 bytes remain for another header.
    const uint32_t n = d + s + (s & 1u);
    if (n <= p || n > size || size - n < 8)
      break;
    p = n;
  }
  if (!haveFmt || !haveData || info.fmtSize < 16)
    return info;
  // Summed in 64 bits, since a 32-bit sum could wrap and pass the test.
  if (static_cast<uint64_t>(info.fmtOffset) + info.fmtSize > size ||
      static_cast<uint64_t>(info.dataOffset) + info.dataSize > size)
    return info;
  info.format = U16(wav, info.fmtOffset);
  info.channels = U16(wav, info.fmtOffset + 2);
  info.sampleRate = U32(wav, info.fmtOffset + 4);
  info.bitsPerSample = U16(wav, info.fmtOffset + 14);
  // The extensible format keeps its real encoding at byte 24 of the chunk, which is there when the
  // chunk has 40 bytes.
  if (info.fmtSize >= 40 && info.format == 0xFFFE)
    info.subFormat = U32(wav, info.fmtOffset + 24);
  info.ok = true;
  return info;
}

long MyFrame::WavDurationMs(const std::vector<unsigned char>& wav)
{
  const WavInfo info = ParseWav(wav);
  if (!info.ok || info.channels == 0 || info.bitsPerSample == 0 || info.sampleRate == 0)
    return 0;
  // Bytes per frame: 16-bit stereo gives 4, so 176400 data bytes at 44100 Hz last 1000 ms. Below 8
  // bits the division gives 0, and the duration is reported as 0.
  const unsigned block = (info.bitsPerSample / 8u) * info.channels;
  if (block == 0)
    return 0;
  return std::llround(static_cast<double>(info.dataSize) / block * 1000.0 / info.sampleRate);
}

// `count` is samples over all channels, not frames. Three mono samples make 6 data bytes, a RIFF
// size of 42 and 50 bytes in all, as the RIFF size leaves out its own first 8 bytes.
std::vector<unsigned char> BuildPcm16Wav(const int16_t* samples, size_t count, uint16_t channels, uint32_t sampleRate)
{
  const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
  std::vector<unsigned char> out;
  out.reserve(static_cast<size_t>(dataBytes) + 44);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  Append32(out, dataBytes + 36);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Append32(out, 16);
  Append16(out, 1);
  Append16(out, channels);
  Append32(out, sampleRate);
  Append32(out, static_cast<uint32_t>(static_cast<uint16_t>(channels * 2)) * sampleRate);
  Append16(out, static_cast<uint16_t>(channels * 2));
  Append16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Append32(out, dataBytes);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(samples);
  out.insert(out.end(), raw, raw + static_cast<size_t>(dataBytes));
  return out;
}

std::vector<unsigned char> MakeWxSoundFriendlyWav(const std::vector<unsigned char>& wav, wxString* message)
{
  auto fail = [message](const wxString& why) {
    if (message != nullptr)
      *message = why;
    return std::vector<unsigned char>();
  };
  if (wav.empty())
    return fail("Audio buffer is empty.");
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  // libsndfile keeps this pointer, so the object must outlive the sf_close below.
  MemoryFile file{&wav, 0};
  SF_INFO sfInfo;
  std::memset(&sfInfo, 0, sizeof sfInfo);
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &sfInfo, &file);
  if (sound == nullptr)
    return fail("The WAV data could not be decoded.");
  if (sfInfo.frames <= 0 || sfInfo.samplerate <= 0 || sfInfo.channels <= 0) {
    sf_close(sound);
    return fail("Decoded WAV has invalid channel count, sample rate, or duration.");
  }
  const unsigned long long count = static_cast<unsigned long long>(sfInfo.frames) * sfInfo.channels;
  if (count > 2147483647ull) {
    sf_close(sound);
    return fail("Failed to rebuild plain PCM16 WAV.");
  }
  // Read normalised to [-1, 1] whatever the stored encoding (integer, float, A-law, ADPCM), then
  // scaled by 32768 so that 16-bit data comes back unchanged.
  std::vector<float> decoded(static_cast<size_t>(count));
  const sf_count_t read = sf_readf_float(sound, decoded.data(), sfInfo.frames);
  sf_close(sound);
  // Fewer frames than the header promised counts as failure, so no silent tail is written.
  if (read < sfInfo.frames)
    return fail("The WAV data could not be decoded.");
  std::vector<int16_t> samples(decoded.size());
  // Full scale 1.0 becomes 32768, one more than 16 bits hold, hence the clamp to 32767 before the
  // cast.
  for (size_t i = 0; i < decoded.size(); ++i)
    samples[i] = static_cast<int16_t>(std::max(-32768L, std::min(32767L, std::lrint(decoded[i] * 32768.0))));
  std::vector<unsigned char> out = BuildPcm16Wav(samples.data(), samples.size(),
                                                 static_cast<uint16_t>(sfInfo.channels),
                                                 static_cast<uint32_t>(sfInfo.samplerate));
  if (out.empty())
    return fail("Failed to rebuild plain PCM16 WAV.");
  if (message != nullptr)
    *message = wxString::Format("Decoded and rebuilt plain PCM16 WAV, %u Hz -> %u Hz, %u ch.",
                                static_cast<unsigned>(sfInfo.samplerate), static_cast<unsigned>(sfInfo.samplerate),
                                static_cast<unsigned>(sfInfo.channels));
  return out;
}

// Returning 1 tells RtAudio to play out what it has and stop; 0 asks for more. With 512 stereo
// frames wanted and 1000 samples left, it copies 1000, zeroes the other 24 and returns 1.
int RtAudioOutputCallback(void* output, void*, unsigned int frames, double, unsigned int, void* userData)
{
  RtAudioPlaybackData* data = static_cast<RtAudioPlaybackData*>(userData);
  if (data == nullptr || output == nullptr || data->channels == 0)
    return 1;
  int16_t* out = static_cast<int16_t*>(output);
  const size_t n = static_cast<size_t>(frames) * data->channels;
  // A newer id is current, so this playback goes silent without touching its position.
  if (data->id != gRtAudioPlaybackId.load()) {
    std::fill(out, out + n, int16_t(0));
    return 1;
  }
  const size_t left = data->pcm.size() - std::min(data->position, data->pcm.size());
  const size_t m = std::min(n, left);
  std::memcpy(out, data->pcm.data() + data->position, m * sizeof(int16_t));
  data->position += m;
  if (m == n)
    return 0;
  std::fill(out + m, out + n, int16_t(0));
  return 1;
}

bool PlayWavWithRtAudioAsync(const std::vector<unsigned char>& wav, wxString* message, PlaybackFailed failed)
{
  auto fail = [message](const wxString& why) {
    if (message != nullptr)
      *message = why;
    return false;
  };
  const WavInfo info = ParseWav(wav);
  if (!info.ok)
    return fail("RtAudio: invalid WAV data.");
  if (info.format != 1 || info.bitsPerSample != 16)
    return fail("RtAudio: WAV must be plain PCM16.");
  if (info.sampleRate == 0 || info.channels == 0 || info.dataSize == 0)
    return fail("RtAudio: WAV has invalid channel count, sample rate, or data size.");
  if (wav.size() < static_cast<size_t>(info.dataOffset) + info.dataSize)
    return fail("RtAudio: WAV data chunk exceeds buffer size.");
  if (info.dataSize < 2)
    return fail("RtAudio: no PCM samples.");
  auto data = std::make_shared<RtAudioPlaybackData>();
  // An odd last byte is dropped: 7 data bytes give 3 samples.
  data->pcm.resize(info.dataSize / 2);
  std::memcpy(data->pcm.data(), wav.data() + info.dataOffset, data->pcm.size() * 2);
  data->channels = info.channels;
  // Taken after the checks, so a refused WAV leaves the current sound playing. From here the older
  // playback falls silent, even if the thread below does not start.
  data->id = ++gRtAudioPlaybackId;
  const uint32_t rate = info.sampleRate, channels = info.channels;
  std::string why;
  if (!StartDetachedThread([data, rate, channels, failed] { PlaybackThread(data, rate, channels, failed); }, &why))
    return fail("RtAudio: playback could not be started: " + wxString::FromUTF8(why));
  if (message != nullptr)
    *message = wxString::Format("RtAudio playing PCM16 from memory, %u Hz, %u ch.", info.sampleRate,
                                static_cast<unsigned>(info.channels));
  return true;
}
