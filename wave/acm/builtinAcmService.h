// The codec manager of the Linux build: drivers declared in code, nothing loaded from disk.
//   PCM converter (manufacturer 1, product 38): PCM formats.
//   G.711 codec (manufacturer 1, product 37): PCM, A-law (tag 6) and mu-law (tag 7) formats.
// No driver converts audio; the table says what each one declares.
#pragma once

#include "acmTableService.h"

class builtinAcmService : public acmTableService {
public:
  builtinAcmService();

  static const char16_t* pcmLibraryName() { return u"tonvell-pcm.acm"; }
  static const char16_t* g711LibraryName() { return u"tonvell-g711.acm"; }
};
