// Replaced by the dilithium sources.
