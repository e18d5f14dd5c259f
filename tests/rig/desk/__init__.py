"""What ./run does once the build is done: a whole device on the rig, for a person."""
