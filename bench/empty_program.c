/* The empty program the start-up benchmark starts beside vexrun. */
int main(void) { return 0; }
