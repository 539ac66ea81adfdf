# Klavora terminal integration: read the user's own .zshenv, then come back to this folder so
# zsh finds the other integration files.
_klavora_zdotdir=$ZDOTDIR
_klavora_user_zdotdir=${KLAVORA_ZSH_USER_ZDOTDIR:-$HOME}
if [[ -r $_klavora_user_zdotdir/.zshenv ]]; then
  ZDOTDIR=$_klavora_user_zdotdir
  builtin source "$_klavora_user_zdotdir/.zshenv"
fi
ZDOTDIR=$_klavora_zdotdir
