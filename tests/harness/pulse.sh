#!/usr/bin/env bash
# A private PulseAudio daemon for the audio integration tests, usable as root
# on a machine without a sound card.
#
#   pulse.sh start DIR   start it with its sockets, state and HOME under DIR
#   pulse.sh stop DIR    stop it and remove DIR
#   pulse.sh env DIR     print the environment a test needs, one VAR=value a line
#   pulse.sh unplug-mic DIR   take the microphone "deziv_mic" away
#   pulse.sh replug-mic DIR   bring it back
#   pulse.sh unplug-headset DIR   take the second microphone "deziv_headset_mic" away
#   pulse.sh replug-headset DIR   bring it back
#
# Tests under CTest get DEZIV_PULSE_DIR=DIR and call use_pulse_harness()
# (pulse_harness.hpp), which sets the same variables in the test process.
#
# What it offers:
# - "deziv_speakers", a null sink and the default sink: cue output lands
#   here; record its monitor ("deziv_speakers.monitor") to hear it.
# - "deziv_mic", the default source: a remap of the monitor of the null sink
#   "deziv_mic_feed". Whatever is played into deziv_mic_feed (for example
#   speech made with espeak-ng) is what a program records from the
#   "microphone". Unloading and reloading the remap (unplug-mic, replug-mic)
#   simulates unplugging it.
# - A second output and a second microphone that carry descriptions the way
#   a desktop's devices do: "deziv_headphones" (described as "Deziv
#   Headphones Analog Stereo"; its monitor is "deziv_headphones.monitor")
#   and "deziv_headset_mic" ("Deziv Headset Microphone Analog Mono"), fed by
#   the null sink "deziv_headset_feed" (unplug-headset, replug-headset).
# - ALSA's "default" device routed to this daemon (through the pulse plugin
#   of libasound2-plugins), via an .asoundrc in the private HOME, and two
#   ALSA devices for tests: "deziv_speakers_monitor" (capture what the
#   speakers play) and "deziv_mic_feed" (play into the microphone), and the
#   same for the second devices: "deziv_headphones_monitor" and
#   "deziv_headset_feed".
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|env|unplug-mic|replug-mic|unplug-headset|replug-headset DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
command=$1
dir=$(realpath -m "$2")
runtime="$dir/runtime"
home="$dir/home"
pidfile="$dir/pulseaudio.pid"
keepalive_pidfile="$dir/keepalive.pid"
headphones_keepalive_pidfile="$dir/keepalive-headphones.pid"
mic_module=module-remap-source
mic_module_args="source_name=deziv_mic master=deziv_mic_feed.monitor source_properties=device.description=Deziv_Microphone"
headset_module_args="source_name=deziv_headset_mic master=deziv_headset_feed.monitor source_properties=\"device.description='Deziv Headset Microphone Analog Mono'\""

print_env() {
  echo "HOME=$home"
  echo "XDG_RUNTIME_DIR=$runtime"
  echo "PULSE_RUNTIME_PATH=$runtime"
  echo "PULSE_STATE_PATH=$dir/state"
  echo "PULSE_SERVER=unix:$runtime/native"
}

export_env() {
  while IFS= read -r line; do export "${line?}"; done < <(print_env)
}

# Ends the process whose id is in the file, waiting up to 10 s before
# killing it outright.
stop_pid_in() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$file"
}

stop_daemon() {
  stop_pid_in "$keepalive_pidfile"
  stop_pid_in "$headphones_keepalive_pidfile"
  stop_pid_in "$pidfile"
}

speakers_present() {
  pactl list short sinks 2>/dev/null | grep -q deziv_speakers
}

sink_latency_low() {
  local latency_us
  latency_us=$(pactl list sinks 2>/dev/null |
    awk -v name="$1" '$0 == "\tName: " name { found = 1 } found && /Latency:/ { print $2; exit }')
  [ -n "$latency_us" ] && [ "${latency_us%.*}" -lt 100000 ]
}

speakers_latency_low() { sink_latency_low deziv_speakers; }
headphones_latency_low() { sink_latency_low deziv_headphones; }

start() {
  command -v pulseaudio >/dev/null || { echo "pulse.sh: pulseaudio is not installed" >&2; exit 1; }
  command -v pactl >/dev/null || { echo "pulse.sh: pactl is not installed" >&2; exit 1; }
  stop_daemon
  rm -rf "$dir"
  mkdir -p "$runtime" "$home" "$dir/state"
  chmod 700 "$runtime"

  cat > "$dir/deziv.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$runtime/native
load-module module-null-sink sink_name=deziv_speakers rate=48000 channels=2 sink_properties=device.description=Deziv_Speakers
load-module module-null-sink sink_name=deziv_mic_feed rate=48000 channels=1 sink_properties=device.description=Deziv_Microphone_Feed
load-module $mic_module $mic_module_args
load-module module-null-sink sink_name=deziv_headphones rate=48000 channels=2 sink_properties="device.description='Deziv Headphones Analog Stereo'"
load-module module-null-sink sink_name=deziv_headset_feed rate=48000 channels=1 sink_properties=device.description=Deziv_Headset_Feed
load-module $mic_module $headset_module_args
set-default-sink deziv_speakers
set-default-source deziv_mic
PA

  cat > "$home/.asoundrc" <<'ALSA'
pcm.!default {
  type pulse
  hint {
    show on
    description "Default output (the test PulseAudio daemon)"
  }
}
ctl.!default {
  type pulse
}
# For tests: what the speakers play, and the microphone's feed, as ALSA
# devices, kept out of the program's device lists.
pcm.deziv_speakers_monitor {
  type pulse
  device "deziv_speakers.monitor"
  hint.show off
}
pcm.deziv_mic_feed {
  type pulse
  device "deziv_mic_feed"
  hint.show off
}
pcm.deziv_headphones_monitor {
  type pulse
  device "deziv_headphones.monitor"
  hint.show off
}
pcm.deziv_headset_feed {
  type pulse
  device "deziv_headset_feed"
  hint.show off
}
ALSA

  export_env
  # -n: no default script, only ours. No idle exit, no respawn, no shared
  # memory (containers often lack a usable /dev/shm).
  setsid pulseaudio --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --system=no --high-priority=no --realtime=no -n -F "$dir/deziv.pa" \
    --log-target=file:"$dir/pulseaudio.log" </dev/null >/dev/null 2>&1 &
  echo $! > "$pidfile"

  # Give a loaded machine 30 s for each step.
  wait_for "the speakers to appear" speakers_present

  # An idle null sink renders up to 2 s ahead, so a stream that joins it
  # hears nothing for that long, which no real device does. A silent
  # low-latency player keeps the speakers running with a short latency.
  setsid pacat --playback --raw --latency-msec=20 --device=deziv_speakers \
    </dev/zero >/dev/null 2>&1 &
  echo $! > "$keepalive_pidfile"
  wait_for "the speakers' latency to drop" speakers_latency_low
  setsid pacat --playback --raw --latency-msec=20 --device=deziv_headphones \
    </dev/zero >/dev/null 2>&1 &
  echo $! > "$headphones_keepalive_pidfile"
  wait_for "the headphones' latency to drop" headphones_latency_low
}

# Polls the named check every 0.1 s until it succeeds.
wait_for() {
  local what=$1 check=$2
  for _ in $(seq 300); do
    if "$check"; then
      return 0
    fi
    if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
      echo "pulse.sh: pulseaudio exited while waiting for $what; its log:" >&2
      cat "$dir/pulseaudio.log" >&2 || true
      exit 1
    fi
    sleep 0.1
  done
  echo "pulse.sh: gave up waiting for $what after 30 s; the daemon's log:" >&2
  cat "$dir/pulseaudio.log" >&2 || true
  stop_daemon
  exit 1
}

# Unloads the remap that makes the named source.
unplug_source() {
  export_env
  local id
  id=$(pactl list short modules | awk -v module="$mic_module" -v wanted="source_name=$1" \
    '$2 == module && $3 == wanted { print $1 }')
  [ -n "$id" ] || { echo "pulse.sh: $1 is not plugged in" >&2; exit 1; }
  pactl unload-module "$id"
}

replug_mic() {
  export_env
  # The daemon remembers deziv_mic as the default source, so it becomes the
  # default again as soon as it is back, as a replugged microphone does.
  # shellcheck disable=SC2086 # the arguments are separate words
  pactl load-module "$mic_module" $mic_module_args >/dev/null
}

replug_headset() {
  export_env
  pactl load-module "$mic_module" "source_name=deziv_headset_mic" \
    "master=deziv_headset_feed.monitor" \
    "source_properties=\"device.description='Deziv Headset Microphone Analog Mono'\"" >/dev/null
}

case "$command" in
  start) start ;;
  stop)
    stop_daemon
    rm -rf "$dir"
    ;;
  env) print_env ;;
  unplug-mic) unplug_source deziv_mic ;;
  replug-mic) replug_mic ;;
  unplug-headset) unplug_source deziv_headset_mic ;;
  replug-headset) replug_headset ;;
  *) usage ;;
esac
