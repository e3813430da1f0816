// Replaced by the randomness bridge and the extension table.
