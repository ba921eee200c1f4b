/* An empty function that returns at once, without a result. */
void start(void) {}
