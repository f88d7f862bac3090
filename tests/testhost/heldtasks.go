package main

import (
	"bytes"
	"net/http"
	"strconv"
	"strings"
)

// POST /testhost/holdtasks?polls=N&cancelable=B makes every task look queued for its first
// property read and running (with progress) for the next N-1, cancelable or not, before its
// real end shows (the simulator ends each task at once). CancelTask on a held, cancelable
// task makes its next read show it cancelled: state error with RequestCanceled.
var held struct {
	polls      int
	cancelable bool
	seen       map[string]int  // task key -> reads so far
	cancelled  map[string]bool // task key -> CancelTask received
}

// POST /testhost/gatetasks?match=S holds every task whose descriptionId holds S (as
// "createSnapshot" does "VirtualMachine.createSnapshot") where a real host shows a long task at
// its start: queued, then running at 0%, read after read. Each call lets the tasks held so far
// end and holds the next matching ones; an empty S holds none.
var gate struct {
	match    string
	holding  map[string]bool // task key -> held now
	released map[string]bool // task key -> let through
}

const canceledMessage = "The task was canceled by a user."

func init() {
	held.seen = map[string]int{}
	held.cancelled = map[string]bool{}
	gate.holding = map[string]bool{}
	gate.released = map[string]bool{}
	controlHandlers["gatetasks"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		c.mu.Lock()
		for key := range gate.holding {
			gate.released[key] = true
		}
		gate.holding = map[string]bool{}
		gate.match = r.URL.Query().Get("match")
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		if op != "RetrievePropertiesEx" && op != "RetrieveProperties" || !bytes.Contains(answer, []byte(`:type="TaskInfo"`)) {
			return answer
		}
		c.mu.Lock()
		defer c.mu.Unlock()
		key := elementText(answer, "key")
		if gate.match == "" || key == "" || gate.released[key] ||
			!strings.Contains(elementText(answer, "descriptionId"), gate.match) {
			return answer
		}
		if !gate.holding[key] {
			gate.holding[key] = true
			return taskState(answer, `<state>queued</state>`, "false", "false")
		}
		return taskState(answer, `<state>running</state><progress>0</progress>`, "false", "false")
	})
	controlHandlers["holdtasks"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		n, err := strconv.Atoi(r.URL.Query().Get("polls"))
		if err != nil || n < 0 {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		c.mu.Lock()
		held.polls = n
		held.cancelable = r.URL.Query().Get("cancelable") == "true"
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	interceptors = append(interceptors, func(c *control, op string, body []byte) ([]byte, bool) {
		if op != "CancelTask" {
			return nil, false
		}
		c.mu.Lock()
		defer c.mu.Unlock()
		key := elementText(body, "_this")
		if n, ok := held.seen[key]; !ok || n > held.polls || !held.cancelable {
			return nil, false
		}
		held.cancelled[key] = true
		return soapEnvelope(`<CancelTaskResponse xmlns="urn:vim25"></CancelTaskResponse>`), true
	})
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		if op != "RetrievePropertiesEx" && op != "RetrieveProperties" || !bytes.Contains(answer, []byte(`:type="TaskInfo"`)) {
			return answer
		}
		c.mu.Lock()
		defer c.mu.Unlock()
		if held.polls == 0 {
			return answer
		}
		key := []byte(elementText(answer, "key"))
		if len(key) == 0 {
			return answer
		}
		k := string(key)
		held.seen[k]++
		n := held.seen[k]
		if held.cancelled[k] {
			return taskState(answer, `<state>error</state><error><fault xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="RequestCanceled"></fault>`+
				`<localizedMessage>`+canceledMessage+`</localizedMessage></error>`, "true", "true")
		}
		if n > held.polls {
			return answer
		}
		cancelable := strconv.FormatBool(held.cancelable)
		if n == 1 {
			return taskState(answer, `<state>queued</state>`, "false", cancelable)
		}
		progress := strconv.Itoa(100 * (n - 1) / held.polls)
		return taskState(answer, `<state>running</state><progress>`+progress+`</progress>`, "false", cancelable)
	})
}

// taskState replaces a finished task's state with state (and what goes with it), and sets
// its cancelled and cancelable flags.
func taskState(answer []byte, state, cancelled, cancelable string) []byte {
	for _, s := range []string{"<state>success</state>", "<state>error</state>"} {
		answer = bytes.Replace(answer, []byte(s), []byte(state), 1)
	}
	answer = bytes.Replace(answer, []byte("<cancelled>false</cancelled>"), []byte("<cancelled>"+cancelled+"</cancelled>"), 1)
	for _, s := range []string{"<cancelable>false</cancelable>", "<cancelable>true</cancelable>"} {
		answer = bytes.Replace(answer, []byte(s), []byte("<cancelable>"+cancelable+"</cancelable>"), 1)
	}
	return answer
}
