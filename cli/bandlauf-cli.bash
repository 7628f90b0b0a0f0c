# SPDX-License-Identifier: MIT
# Bash completion for bandlauf-cli: the commands, each command's options, and per
# argument the kind of file it takes (tape images, WAV files, recordings, folders).

# Tape images the loader opens; any other file is taken as a memory dump, so these are
# offered first and every file where none matches.
_bandlauf_cli_tapes='@(tap|kcc|com|sss|bin|TAP|KCC|COM|SSS|BIN)'
_bandlauf_cli_recordings='@(wav|flac|ogg|oga|mp3|aif|aiff|WAV|FLAC|OGG|OGA|MP3|AIF|AIFF)'

_bandlauf_cli() {
  local cur prev words cword
  _init_completion -n = || return

  local commands='info list tap kcc wav play record read --help --version'
  if [[ $cword -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi
  local command=${words[1]}

  # Words after "--" are files.
  local i
  for ((i = 2; i < cword; i++)); do
    if [[ ${words[i]} == -- ]]; then
      _filedir
      return
    fi
  done

  # The value of an option.
  case $prev in
    -o) _filedir -d; return ;;
    -j) COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur")); return ;;
    --timing) COMPREPLY=($(compgen -W '0 1 2 3' -- "$cur")); return ;;
    --volume) COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7' -- "$cur")); return ;;
    --name | --aadr | --sadr) return ;;
    --wav) _filedir '@(wav|WAV)'; return ;;
    --source)
      COMPREPLY=($(compgen -W "$(pactl list short sources 2>/dev/null | cut -f2)" -- "$cur"))
      return
      ;;
  esac

  local options
  case $command in
    info) options='--json' ;;
    list) options='--hex --json' ;;
    tap | kcc) options='--name --aadr --sadr -o -j' ;;
    wav) options='--name --aadr --sadr --timing --volume -o -j' ;;
    play) options='--name --aadr --sadr --timing --volume' ;;
    record) options='-o --source --wav --json' ;;
    read) options='-o -j --json' ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    return
  fi

  # The positional arguments: which one this is, the options and their values left out.
  local position=0 batch=0 wanted=1
  for ((i = 2; i < cword; i++)); do
    case ${words[i]} in
      -o | -j) batch=1; ((i++)) ;;
      --name | --aadr | --sadr | --timing | --volume | --wav | --source) ((i++)) ;;
      -*) ;;
      *) ((position++)) ;;
    esac
  done
  local output='@(tap|TAP)'
  [[ $command == kcc ]] && output='@(kcc|com|sss|KCC|COM|SSS)'
  [[ $command == wav ]] && output='@(wav|WAV)'
  case $command in
    info | list | play) if [[ $position -eq 0 ]]; then _filedir "$_bandlauf_cli_tapes"; else wanted=0; fi ;;
    tap | kcc | wav)
      if [[ $batch -eq 1 || $position -eq 0 ]]; then
        _filedir "$_bandlauf_cli_tapes"
      elif [[ $position -eq 1 ]]; then
        _filedir "$output"
      else
        wanted=0
      fi
      ;;
    read) _filedir "$_bandlauf_cli_recordings" ;;
    *) wanted=0 ;;
  esac
  # Nothing of that kind here: every file (a memory dump may have any name).
  if [[ $wanted -eq 1 && ${#COMPREPLY[@]} -eq 0 ]]; then _filedir; fi
  return 0
}
complete -F _bandlauf_cli bandlauf-cli
