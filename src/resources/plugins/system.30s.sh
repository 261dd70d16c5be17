#!/bin/zsh
# <xbar.title>System</xbar.title>
# <xbar.author>Lumenfly</xbar.author>
# <xbar.desc>CPU, memory and battery at a glance.</xbar.desc>
# <xbar.version>1.0</xbar.version>
set -u
export LC_ALL=C

# The user share of the CPU between two readings of /proc/stat half a second apart.
cpu_times() { local label rest; read -r label rest < /proc/stat; echo $rest; }
first=(${=$(cpu_times)})
sleep 0.5
second=(${=$(cpu_times)})
user_delta=$(( second[1] - first[1] ))
total_delta=0
for i in {1..${#second}}; do
  (( total_delta += second[i] - first[i] ))
done
cpu=0
(( total_delta > 0 )) && cpu=$(( (user_delta * 100 + total_delta / 2) / total_delta ))

# Used memory is what the kernel cannot hand out at once.
total_kb=0 available_kb=0
while read -r key value unit; do
  case $key in
    MemTotal:) total_kb=$value ;;
    MemAvailable:) available_kb=$value ;;
  esac
done < /proc/meminfo
mem=0
(( total_kb > 0 )) && mem=$(( (total_kb - available_kb) * 100 / total_kb ))
total_gb=$(( total_kb / 1048576 ))

battery=""
for capacity in /sys/class/power_supply/BAT*/capacity(N); do
  battery=$(< $capacity)
  break
done

load_color() {
  if (( $1 > 80 )); then echo red
  elif (( $1 > 50 )); then echo orange
  else echo green
  fi
}
battery_color() {
  if (( $1 < 20 )); then echo red
  elif (( $1 < 40 )); then echo orange
  else echo green
  fi
}

echo "CPU ${cpu}% | color=$(load_color $cpu)"
echo "RAM ${mem}% | color=$(load_color $mem)"
[[ -n "$battery" ]] && echo "Battery ${battery}% | color=$(battery_color $battery)"
echo "---"
echo "CPU: ${cpu}% user"
echo "Memory: ${mem}% used of ${total_gb} GB"
[[ -n "$battery" ]] && echo "Battery: ${battery}%"
exit 0
