# Klavora terminal integration: the user's own .zprofile.
if [[ -r $_klavora_user_zdotdir/.zprofile ]]; then
  ZDOTDIR=$_klavora_user_zdotdir
  builtin source "$_klavora_user_zdotdir/.zprofile"
  ZDOTDIR=$_klavora_zdotdir
fi
