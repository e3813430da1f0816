// Replaced by the frame sources.
