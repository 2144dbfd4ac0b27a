# A private PulseAudio daemon with a null sink "tx" (48 kHz stereo, shown
# to SDL as the device "TX"), for the tests and benchmarks that play the
# tone into a real sound server and record the sink's monitor back.
# Source it, then:
#   private_pulse_start DIR   starts the daemon in DIR and exports PULSE_SERVER
#   private_pulse_stop        ends it by its pid
private_pulse_pid=""

private_pulse_start() {
  local dir=$1
  mkdir -p "$dir/run"
  PULSE_RUNTIME_PATH=$dir/run HOME=$dir pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --disable-shm=yes --log-target="file:$dir/pa.log" \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=tx rate=48000 channels=2 format=float32le sink_properties=device.description=TX" \
    > /dev/null 2>&1 &
  private_pulse_pid=$!
  export PULSE_SERVER=unix:$dir/native
  for _ in $(seq 100); do
    pactl info > /dev/null 2>&1 && return 0
    kill -0 "$private_pulse_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "private_pulse: the daemon did not start:" >&2
  tail -5 "$dir/pa.log" >&2 2> /dev/null || true
  private_pulse_stop
  return 1
}

private_pulse_stop() {
  [ -n "$private_pulse_pid" ] || return 0
  kill "$private_pulse_pid" 2> /dev/null || true
  wait "$private_pulse_pid" 2> /dev/null || true
  private_pulse_pid=""
  unset PULSE_SERVER
}
