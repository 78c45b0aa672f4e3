# The service's Identify method, said in the words of the service's client.
# Sourced by scripts/run-demo.sh (the round) and by the shell it opens
# (scripts/lib/service_shell.sh), inside the private service world.

# service_identify DEVICE [UID]: the service's Identify method on DEVICE (the
# client has no command for it), said as the client says a verify: "identify:
# match, user N", "identify: no match", or a failure in the service's own
# words (for result -2 its notify message, such as "The fingerprint device
# was unplugged" or "Identify operation timeout"; the client's texts for
# -3 to -5). Status 0 on a match, 1 on no match, 2 on any failure.
service_identify() {
  local device=$1 reply got mesg
  reply=$(timeout 45 dbus-send --system --print-reply --reply-timeout=40000 \
    --dest=org.ukui.Biometric /org/ukui/Biometric org.ukui.Biometric.Identify \
    "int32:$device" "int32:${2:-0}" int32:0 int32:-1 2>&1) || { echo "$reply"; return 2; }
  read -r -a got <<<"$(awk '/int32/ { printf "%s ", $2 }' <<<"$reply")"
  case ${got[0]:-} in
    0) echo "identify: match, user ${got[1]:-?}"; return 0 ;;
    -1) echo "identify: no match"; return 1 ;;
    -2)
      mesg=$(dbus-send --system --print-reply --dest=org.ukui.Biometric /org/ukui/Biometric \
        org.ukui.Biometric.GetNotifyMesg "int32:$device" 2>/dev/null |
        sed -n 's/^ *string "\(.*\)"$/\1/p' | head -1)
      echo "identify: ${mesg:-an error was encountered (result ${got[*]})}" ;;
    -3) echo "identify: The device is busy, please try again later" ;;
    -4) echo "identify: No such device" ;;
    -5) echo "identify: No permission to perform this operation" ;;
    *) echo "identify: unexpected reply (result ${got[*]})" ;;
  esac
  return 2
}
