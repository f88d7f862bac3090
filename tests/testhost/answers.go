package main

import (
	"io"
	"net/http"
	"sync"
)

// Answers a test sets, for inventories the simulator cannot hold (one object named many times,
// references to objects it lacks):
//
//	POST /testhost/answer?op=OP   (body: the elements of a SOAP body)
//	    every later request of OP is answered with those elements; an empty body takes it back.
var setAnswers struct {
	mu   sync.Mutex
	byOp map[string][]byte
}

func init() {
	controlHandlers["answer"] = controlHandler{http.MethodPost, func(_ *control, w http.ResponseWriter, r *http.Request) {
		op := r.URL.Query().Get("op")
		body, err := io.ReadAll(r.Body)
		if err != nil || op == "" {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		setAnswers.mu.Lock()
		if setAnswers.byOp == nil {
			setAnswers.byOp = map[string][]byte{}
		}
		if len(body) == 0 {
			delete(setAnswers.byOp, op)
		} else {
			setAnswers.byOp[op] = soapEnvelope(string(body))
		}
		setAnswers.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	interceptors = append(interceptors, func(_ *control, op string, _ []byte) ([]byte, bool) {
		setAnswers.mu.Lock()
		defer setAnswers.mu.Unlock()
		answer, ok := setAnswers.byOp[op]
		return answer, ok
	})
}
