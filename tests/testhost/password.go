package main

import (
	"crypto/rand"
	"encoding/hex"
	"fmt"
)

// newPassword makes the only password the host accepts (the simulator's default login would
// take any).
func newPassword() (string, error) {
	b := make([]byte, 12)
	if _, err := rand.Read(b); err != nil {
		return "", fmt.Errorf("password: %v", err)
	}
	return hex.EncodeToString(b), nil
}
