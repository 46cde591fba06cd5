#!/usr/bin/env bash
# with-test-pulse.sh CMD... - runs CMD with a private PulseAudio server.
# Placeholder until the sound-server script lands: runs CMD as it is.
exec "$@"
