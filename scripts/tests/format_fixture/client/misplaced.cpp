// Returns the value it is given, with no other effect.
int  Misplaced( int a ){return a;}
