// Replaced by the kyber sources.
