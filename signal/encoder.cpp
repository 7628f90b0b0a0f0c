// The encoder is built here.
