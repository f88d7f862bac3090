package main

import (
	"bufio"
	"fmt"
	"net/http"
	"os"
	"runtime/debug"
	"strconv"
	"strings"
)

// POST /testhost/peakmemory answers the most bytes the host has held resident since it started
// or since the previous call, then hands freed memory back to the system and starts the count
// anew from what it holds. Disks are larger than a host's memory: tests check that the host
// never holds one whole, and benchmarks report its share.
func init() {
	controlHandlers["peakmemory"] = controlHandler{http.MethodPost, func(_ *control, w http.ResponseWriter, _ *http.Request) {
		peak, err := peakResidentBytes()
		if err == nil {
			debug.FreeOSMemory()
			// "5" sets the peak resident size to the current one.
			err = os.WriteFile("/proc/self/clear_refs", []byte("5"), 0)
		}
		if err != nil {
			http.Error(w, err.Error(), http.StatusInternalServerError)
			return
		}
		fmt.Fprintf(w, "%d", peak)
	}}
}

func peakResidentBytes() (int64, error) {
	f, err := os.Open("/proc/self/status")
	if err != nil {
		return 0, err
	}
	defer f.Close()
	lines := bufio.NewScanner(f)
	for lines.Scan() {
		if line := lines.Text(); strings.HasPrefix(line, "VmHWM:") {
			kb, err := strconv.ParseInt(strings.TrimSuffix(strings.TrimSpace(line[len("VmHWM:"):]), " kB"), 10, 64)
			return kb * 1024, err
		}
	}
	return 0, fmt.Errorf("no VmHWM in /proc/self/status")
}
