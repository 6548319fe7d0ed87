# Read by ctest after each test folder's programs have listed their cases
# (tests/CMakeLists.txt appends it to every folder's TEST_INCLUDE_FILES):
# the cases that take longest, with their seconds on two cores, so that a
# parallel run starts them first. A clean clone has no timings of an earlier
# run (Testing/Temporary/CTestCostData.txt) and would start them in the
# order they are listed, where the last of them run on alone at the end. A
# measured cost, once there is one, is used for every other case. A name
# that no longer exists is passed over: rename it here with its test.
foreach(cost_entry
    "recovery_program.the_tunnel_comes_back_after_each_interruption 99"
    "links_program.the_tunnel_falls_back_path_by_path 66"
    "ping_program.two_engines_carry_ping_between_their_taps 34"
    "dt_peer_engine.real_findings_on_both_sides_and_clean_runs_between 33"
    "ui_password_memory.a_typed_password_leaves_no_copy_in_either_program 32"
    "refused_login_e2e.the_words_lead_through_the_power_button_to_online 29"
    "cli_refused_login.says_why_and_what_to_do 25"
    "peer_window_engine.status_follows_a_ping_and_compression_off_reaches_the_engine 23"
    "dialog_main_status_engine.an_unkept_login_password_is_asked_for_and_no_start_logs_in_without_it 16"
    "cn_button.tells_the_owner_of_keys_and_mouse_before_handling_them 15"
    "network_program.two_engines_share_a_network_online_and_one_evicts_the_other 15"
    "upnp_program.maps_the_session_port_and_clears_only_its_own_old_mappings 15"
    "engine_links.each_path_of_the_broker_carries_the_tunnel 15"
    "dialog_main_status_engine.the_tray_power_item_and_the_offline_panel 15"
    "remote_test_program.both_sides_report_and_a_route_past_the_tap_gives_code_7 13"
    "session_program.enrols_on_the_first_run_and_logs_in_with_the_password_after_a_restart 13"
    "ui_password_memory.a_pasted_or_edited_password_leaves_no_copy 13"
    "dialog_main_status_engine.a_login_password_the_engine_could_not_save_is_said_and_saved_later 13"
    "gateway_program.a_dhcp_gateway_leases_its_member_the_address_the_lans_server_holds_for_it 11"
    "ui_program.end_to_end_with_the_engine_and_the_test_server 11"
    "attach_engine.an_unanswered_attach_says_it_waits_and_ends_at_the_engines_time_out 11"
    "tap_registry.a_held_write_lock_fails_the_change_after_ten_seconds 10"
    "run_demo.two_engines_ping_from_the_first_echo_and_clean_up_after_ctrl_c 10"
    "run_demo.the_interface_starts_without_a_runtime_folder_and_a_failed_start_is_told 10"
    "dialog_main_status_engine.a_refused_login_says_why_and_what_to_do 10"
    "cli_online_engine.a_password_typed_at_the_prompt_leaves_no_copy_in_the_client 10"
    "ui_program.a_user_the_engine_refuses_takes_away_only_what_its_run_made 10"
    "main_window_e2e.logged_in_with_two_networks_the_window_shows_its_structure 9"
    "login.an_endless_gateway_description_gives_up_and_disc_says_so 8"
    "gateway_program.a_gateway_bridges_its_lan_and_leases_its_member_an_address_there 8"
    "dhcp_lan.a_member_leases_with_its_own_mac_and_client_id_and_renews_unicast_at_t1 8"
    "dialog_main_tree_engine.the_tree_follows_the_servers_networks 8"
    "dialog_main_tray_engine.a_system_message_from_the_server_blinks_and_pops 8"
    "diag_engine.the_engine_killed_while_the_test_waits 8"
    "browser_login_engine.the_deploy_id_and_e_mail_from_the_window_reach_the_engine 8"
    "notification_test.login_links_of_the_web_site_open_the_browser_login_and_others_are_followed 8"
    "cli_online_engine.login_then_network_requests 8"
    "net_dialogs_engine.a_created_network_is_active 9"
    "net_dialogs_engine.a_join_request_is_filed_only_when_the_user_asks_for_one 8"
    "diag_engine.an_offline_engine_goes_online_and_the_test_ends_green 7"
    "dhcp_lan.without_a_server_gives_up_and_a_stale_address_is_refused 7"
    "net_dialogs_engine.create_join_and_the_attach_answer 7"
    "session_program.login_keepalive_and_a_killed_server 7"
    "password_memory.a_session_leaves_each_password_once_in_the_engines_memory 7"
    "password_memory.an_enrolment_leaves_the_servers_password_once 7"
    "ui_engine.link_comes_up_and_follows_a_login 7"
    "dialog_main_engine.the_power_button_takes_the_engine_online_and_offline 7"
    "requests_server.chat_log_pages_and_account_requests 7"
    "session_program.the_control_socket_reads_and_injects_messages 7"
    "requests_server.network_requests_are_refused_at_once_or_answered_in_reply_order 7"
    "cli_program.words_it_can_judge_alone_are_refused_without_an_engine 7"
    "ui_password_memory.a_shown_password_selected_and_typed_over_is_not_published 7"
    "peer_key_engine.trust_prompt_shows_the_peers_own_key_and_trust_reaches_the_engine 6"
    "engine_links.a_session_ends_with_its_connection_and_a_new_login_is_a_new_session 6"
    "two_engines.each_on_its_own_loop_logs_in_to_the_test_server 6"
    "ui_program.runtime_folder_from_logind_or_a_failure_that_says_why 6"
    "tray_screen.clicks_on_the_docked_icon_and_docking_again 6"
    "preferences_pages_engine.the_security_page_lists_a_peers_key_and_remove_takes_it_from_the_store 6"
    "chat_engine.a_line_sent_from_one_chat_window_shows_in_the_peers_history_without_taking_its_focus 6"
    "cli_program.no_engine_about_five_seconds_then_cannot_connect 5"
    "cli_refused_login.logout_after_a_stopped_login_ends_offline_at_once 5"
    "browser_login_run.answers_not_as_expected_end_the_attempt_and_a_new_start_succeeds 5"
    "preferences_pages_engine.the_gateway_sheet_sends_a_static_pool_that_the_engine_confirms 5"
    "ui_program.no_engine_opens_the_self_diagnosis_and_a_stop_ends_it 5")
  string(REPLACE " " ";" cost_entry "${cost_entry}")
  list(GET cost_entry 0 cost_test)
  list(GET cost_entry 1 cost_seconds)
  set_tests_properties(${cost_test} PROPERTIES COST ${cost_seconds})
endforeach()
