// Replaced by the keccak sources.
