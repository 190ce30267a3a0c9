# Sourced: start_private_pulse DIR starts a PulseAudio daemon of its own in DIR, with a pipe
# source DIR/mic.fifo (32-bit float, 16 kHz mono) as the default source, and exports
# PULSE_SERVER, HOME and pulse_pid for its clients. The caller kills "$pulse_pid".
start_private_pulse() {
  local dir=$1
  cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-pipe-source source_name=mic file=$dir/mic.fifo format=float32le rate=16000 channels=1
set-default-source mic
PA
  HOME=$dir PULSE_RUNTIME_PATH=$dir/run pulseaudio -n -F "$dir/server.pa" --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes --log-level=error 2>/dev/null &
  pulse_pid=$!
  for _ in $(seq 100); do [ -S "$dir/native" ] && [ -p "$dir/mic.fifo" ] && break; sleep 0.05; done
  export PULSE_SERVER="unix:$dir/native" HOME=$dir pulse_pid
}
