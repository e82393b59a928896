// Hands its argument back unchanged and touches no other state.
int Kept(int a) { return a; }
