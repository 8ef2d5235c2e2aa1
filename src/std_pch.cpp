// Holds the libraries' shared precompiled header of standard headers.
