#include "alsaMixerService.h"
#include "unaMsMixerService.h"

unaMsMixerService& unaMsMixerDefaultService() {
  // Made on first use, so a program that never asks never touches ALSA.
  static alsaMixerService service;
  return service;
}
