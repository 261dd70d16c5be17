#!/bin/zsh
# <xbar.title>Disk</xbar.title>
# <xbar.author>Lumenfly</xbar.author>
# <xbar.desc>Free space on the system disk and mounted volumes.</xbar.desc>
# <xbar.version>1.0</xbar.version>
set -u
export LC_ALL=C

# df prints sizes as 12G or 1.5T; spell the unit out.
with_unit() {
  local size=$1
  case $size in
    *Ti|*T) echo "${size%%T*} TB" ;;
    *Gi|*G) echo "${size%%G*} GB" ;;
    *Mi|*M) echo "${size%%M*} MB" ;;
    *K) echo "${size%K} KB" ;;
    *) echo "$size" ;;
  esac
}
usage_color() {
  if (( $1 > 95 )); then echo red
  elif (( $1 > 80 )); then echo orange
  else echo green
  fi
}

# Prints "free used%" of the file system mounted exactly at $1, nothing when it is not a mount.
volume_figures() {
  local fs size used avail percent mounted
  df -hP -- "$1" 2>/dev/null | tail -n +2 | read -r fs size used avail percent mounted || return
  [[ "$mounted" == "$1" ]] || return
  echo "$(with_unit $avail) ${percent%\%}"
}

root=($(volume_figures /))
[[ ${#root} -ge 3 ]] || root=("?" "" 0)
root_free="${root[1]} ${root[2]}"
root_used=${root[3]}

user=${USER:-$(id -un)}
volumes=()
for dir in /media/$user/*(N/) /run/media/$user/*(N/) /mnt/*(N/); do
  figures=($(volume_figures $dir))
  # A "|" in a label would split this entry and, before " | ", add parameters to the line.
  (( ${#figures} >= 3 )) && volumes+=("${${dir:t}//\|/¦}|${figures[1]} ${figures[2]}|${figures[3]}")
done

echo "System disk ${root_free} | color=$(usage_color $root_used)"
shown=0
for volume in "${volumes[@]}"; do
  (( shown >= 2 )) && break
  parts=("${(@s:|:)volume}")
  echo "${parts[1]} ${parts[2]} | color=$(usage_color ${parts[3]})"
  (( shown += 1 ))
done
echo "---"
echo "/: ${root_free} free, ${root_used}% used"
for volume in "${volumes[@]}"; do
  parts=("${(@s:|:)volume}")
  echo "${parts[1]}: ${parts[2]} free, ${parts[3]}% used"
done
