// The player is built here.
