# Sourced by the scripts that start a private server on a port of 127.0.0.1.

# A port to try for attempt $1: below the kernel's range of ephemeral ports, which
# the outgoing connections and bind(0) listeners of every other program on the
# machine take (Chromium, its driver, the tests' clients): a port from that range,
# free at one moment, can be taken before the server binds it, or between a stop
# and the next start that wants it back.
private_port() {
  local low=10000 high=32767 first
  read -r first _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || first=32768
  [ "$first" -gt $((low + 1000)) ] && high=$((first - 1))
  echo $((low + (RANDOM * 7 + $1 * 131) % (high - low + 1)))
}
