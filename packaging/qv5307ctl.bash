# bash completion for qv5307ctl
_qv5307ctl() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  case $prev in
    --default)
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(qv5307ctl profile list 2>/dev/null | cut -c3-)" -- "$cur"))
      return ;;
    -d|--device)
      COMPREPLY=($(compgen -W "keyboard mouse mousepad headset" -- "$cur"))
      return ;;
    --brightness|--speed)
      COMPREPLY=($(compgen -W "0 1 2 3 4" -- "$cur"))
      return ;;
    --color|--colour)
      return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--device --all --json --default --color --brightness --speed --help --version" -- "$cur"))
    return
  fi

  # The command words typed so far, options and their values left out.
  local -a cmd=()
  local i skip=0
  for ((i = 1; i < cword; i++)); do
    if ((skip)); then skip=0; continue; fi
    case ${words[i]} in
      -d|--device|--color|--colour|--brightness|--speed|--default) skip=1 ;;
      -*) ;;
      *) cmd+=("${words[i]}") ;;
    esac
  done

  local device=""
  for ((i = 1; i < cword; i++)); do
    [[ ${words[i]} == -d || ${words[i]} == --device ]] && device=${words[i+1]}
  done
  local -a ask=()
  [[ -n $device ]] && ask=(--device "$device")

  case "${cmd[*]}" in
    "")
      COMPREPLY=($(compgen -W "devices profile light settings rules watch help" -- "$cur")) ;;
    profile)
      COMPREPLY=($(compgen -W "list select export import" -- "$cur")) ;;
    "profile select"|"profile export")
      # The names from the running program, one a line (names may hold spaces).
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(qv5307ctl profile list "${ask[@]}" 2>/dev/null | cut -c3-)" -- "$cur")) ;;
    "profile export "*|"profile import")
      COMPREPLY=($(compgen -f -- "$cur")) ;;
    light)
      COMPREPLY=($(compgen -W "effect effects color sync" -- "$cur")) ;;
    "light effect")
      COMPREPLY=($(compgen -W "$(qv5307ctl light effects "${ask[@]}" 2>/dev/null)" -- "$cur")) ;;
    settings)
      COMPREPLY=($(compgen -W "show set" -- "$cur")) ;;
    rules)
      COMPREPLY=($(compgen -W "list set clear" -- "$cur")) ;;
    "settings set"*)
      COMPREPLY=($(compgen -W "win-lock= w-switch= six-key-switch= polling-rate= repeat-delay= repeat-rate=" -- "$cur"))
      compopt -o nospace 2>/dev/null ;;
  esac
}
complete -F _qv5307ctl qv5307ctl
