# Klavora terminal integration: the user's own .zlogin; shells started from here use the user's
# ZDOTDIR again.
if [[ -r $_klavora_user_zdotdir/.zlogin ]]; then
  ZDOTDIR=$_klavora_user_zdotdir
  builtin source "$_klavora_user_zdotdir/.zlogin"
fi
if [[ -n $KLAVORA_ZSH_USER_ZDOTDIR ]]; then ZDOTDIR=$KLAVORA_ZSH_USER_ZDOTDIR; else unset ZDOTDIR; fi
unset KLAVORA_ZSH_USER_ZDOTDIR _klavora_zdotdir _klavora_user_zdotdir
