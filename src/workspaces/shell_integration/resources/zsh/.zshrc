# Klavora terminal integration: the user's own .zshrc, then the prompt and command marks.
if [[ -r $_klavora_user_zdotdir/.zshrc ]]; then
  ZDOTDIR=$_klavora_user_zdotdir
  builtin source "$_klavora_user_zdotdir/.zshrc"
  ZDOTDIR=$_klavora_zdotdir
fi
[[ -r $_klavora_zdotdir/klavora-integration.zsh ]] && builtin source "$_klavora_zdotdir/klavora-integration.zsh"
# A shell that reads no .zlogin hands ZDOTDIR back here.
if [[ ! -o login ]]; then
  if [[ -n $KLAVORA_ZSH_USER_ZDOTDIR ]]; then ZDOTDIR=$KLAVORA_ZSH_USER_ZDOTDIR; else unset ZDOTDIR; fi
  unset KLAVORA_ZSH_USER_ZDOTDIR _klavora_zdotdir _klavora_user_zdotdir
fi
