# Read by ctest, after the test programs have listed their cases: the cases
# that take longest, with their seconds on two cores, so that a parallel run
# starts them first. Without these a clean clone (which has no timings of an
# earlier run) starts them in the order they are listed, and one that starts
# late runs on alone at the end. A name that no longer exists is passed
# over; rename it here with its test.
foreach(cost_entry
    "recovery_program.the_tunnel_comes_back_after_each_interruption 110"
    "links_program.the_tunnel_falls_back_path_by_path 68"
    "ping_program.two_engines_carry_ping_between_their_taps 45"
    "dt_peer_engine.real_findings_on_both_sides_and_clean_runs_between 40"
    "browser_login_engine.the_deploy_id_and_e_mail_from_the_window_reach_the_engine 22"
    "notification_test.login_links_of_the_web_site_open_the_browser_login_and_others_are_followed 22"
    "browser_login_window.a_full_attempt_sends_the_deploy_id_and_brings_the_main_window_forward 20"
    "upnp_program.maps_the_session_port_and_clears_only_its_own_old_mappings 20"
    "remote_test_program.both_sides_report_and_a_route_past_the_tap_gives_code_7 20"
    "network_program.two_engines_share_a_network_online_and_one_evicts_the_other 19"
    "main_window_e2e.logged_in_with_two_networks_the_window_shows_its_structure 18"
    "peer_window_engine.status_follows_a_ping_and_compression_off_reaches_the_engine 18"
    "chat_engine.a_line_sent_from_one_chat_window_shows_in_the_peers_history_without_taking_its_focus 17"
    "cn_button.tells_the_owner_of_keys_and_mouse_before_handling_them 17"
    "handoff.a_full_attempt_reports_its_states_and_sends_the_deploy_id_to_the_engine 16"
    "peer_key_engine.trust_prompt_shows_the_peers_own_key_and_trust_reaches_the_engine 16"
    "notification_test.shows_the_page_at_its_size_and_closes_as_the_user_chooses 16"
    "engine_links.each_path_of_the_broker_carries_the_tunnel 15"
    "session_program.enrols_on_the_first_run_and_logs_in_with_the_password_after_a_restart 15")
  string(REPLACE " " ";" cost_entry "${cost_entry}")
  list(GET cost_entry 0 cost_test)
  list(GET cost_entry 1 cost_seconds)
  set_tests_properties(${cost_test} PROPERTIES COST ${cost_seconds})
endforeach()
