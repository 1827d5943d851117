// WAV data from the speech server: the chunk walk and the conversion for playback.
#include "FuzzInput.h"
#include "WavAudio.h"

#include <wx/string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::vector<unsigned char> wav(data, data + size);
  ParseWav(wav);
  wxString message;
  MakeWxSoundFriendlyWav(wav, &message);
  return 0;
}
