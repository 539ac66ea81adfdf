# Marks the prompt and every command with OSC strings (133 A/B/C/D and 8668 command info) so the
# application can tell what the shell is doing. Interactive shells only; prints nothing else.
[[ -o interactive ]] || return 0
(( ${+_klavora_integrated} )) && return 0
typeset -g _klavora_integrated=1
typeset -gi _klavora_running=0 _klavora_seq=0

_klavora_enc() {
  local s=${1//\%/%25}
  s=${s//;/%3B}
  s=${s//$'\n'/%0A}
  s=${s//$'\r'/%0D}
  s=${s//$'\a'/%07}
  s=${s//$'\e'/%1B}
  builtin print -rn -- "$s"
}

_klavora_precmd() {
  local code=$?
  if (( _klavora_running )); then
    builtin print -rn -- $'\e]133;D;'"$code"$'\a'
    _klavora_running=0
  fi
  # The marks sit inside the prompt so zsh redraws them with it; rewrap when the user changed PS1.
  if [[ $PS1 != *$'\e]133;B\a'* ]]; then
    PS1=$'%{\e]133;A\a%}'"$PS1"$'%{\e]133;B\a%}'
  fi
}

_klavora_preexec() {
  (( _klavora_seq++ ))
  local -a words=(${(z)1})
  builtin print -rn -- $'\e]8668;klavora;command;id='"$$-$_klavora_seq"';program='"$(_klavora_enc "${words[1]}")"';label='"$(_klavora_enc "$1")"$'\a'
  builtin print -rn -- $'\e]133;C\a'
  _klavora_running=1
}

autoload -Uz add-zsh-hook
add-zsh-hook precmd _klavora_precmd
add-zsh-hook preexec _klavora_preexec
